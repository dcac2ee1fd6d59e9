import { onLockReset, resetOnLock } from '../../lib/lockReset';
import { create } from 'zustand';
import { toBase64 } from '../../lib/base64';
import { ignoreFailure } from '../../lib/ignore';
import { announce, noticeStore, notifySuccess, reported } from '../../lib/notices';
import type {
  CertInstance,
  ImageCrop,
  Resume,
  ResumeBlock,
  ResumeBlockKind,
  ResumeCertField,
  ResumeEntry,
  ResumeHeader,
  ResumeStyle,
} from '../../lib/types';
import * as certsApi from '../certs/api';
import * as api from './api';
import { emptyEntry, entryName, sameEntry, sameHeader } from './entries';

export type ExportFormat = 'pdf' | 'html' | 'json';

/** A part of a picture in pixels of the picture, from its top-left corner. */
export type CropBox = ImageCrop;

export interface ResumeState {
  resumes: Resume[];
  selectedResume: Resume | null;
  /** Section text typed but not yet saved, by section id. */
  drafts: Record<string, string>;
  /** Sections whose save is under way. */
  saving: Record<string, true>;
  /** Entries edited but not yet saved, by entry id. */
  entryDrafts: Record<string, ResumeEntry>;
  /**
   * Drafts already stored while the person kept typing (for the preview). The core stores them
   * trimmed, so the draft stays on screen as typed until the focus leaves; it counts as saved.
   */
  entrySent: Record<string, ResumeEntry>;
  /** The selected résumé's header as edited, while not yet saved. */
  headerDraft: ResumeHeader | null;
  headerSent: ResumeHeader | null;
  /** The selected résumé's photo as a data URL, once loaded. */
  photo: string | null;
  /** Every live certificate, for linking. */
  linkableCerts: CertInstance[];
  loadResumes(): Promise<void>;
  selectResume(resume: Resume | null): void;
  createResume(title: string, templateId: string): Promise<Resume>;
  renameResume(resumeId: string, title: string): Promise<Resume>;
  deleteResume(resumeId: string): Promise<void>;
  editBlock(blockId: string, text: string): void;
  /** With `whileTyping` (stored for the preview) the saved state is not said aloud. */
  saveBlock(blockId: string, options?: { whileTyping?: boolean }): Promise<void>;
  /** Saves every draft; resolves once each save has settled. */
  saveAllBlocks(options?: { whileTyping?: boolean }): Promise<void>;
  discardDrafts(): void;
  setBlockVisible(blockId: string, visible: boolean): Promise<void>;
  loadLinkableCerts(): Promise<void>;
  linkCert(resumeId: string, certId: string): Promise<void>;
  unlinkCert(resumeId: string, certId: string): Promise<void>;
  exportResume(resumeId: string, format: ExportFormat): Promise<string>;
  importResume(bytes: ArrayLike<number>): Promise<Resume>;
  /**
   * Saves every draft of the résumé (sections, entries, header); resolves once all settled. With
   * `whileTyping`, entries and the header keep their drafts as typed (see entrySent).
   */
  saveAll(options?: { whileTyping?: boolean }): Promise<void>;
  hasUnsaved(): boolean;

  addSection(title: string, kind: ResumeBlockKind): Promise<void>;
  renameSection(blockId: string, title: string): Promise<void>;
  moveSection(blockId: string, toIndex: number): Promise<void>;
  deleteSection(blockId: string): Promise<void>;
  convertSection(blockId: string): Promise<void>;

  addEntry(blockId: string): Promise<ResumeEntry | undefined>;
  editEntry(entry: ResumeEntry): void;
  saveEntry(entryId: string, options?: { whileTyping?: boolean }): Promise<void>;
  moveEntry(entryId: string, toIndex: number): Promise<void>;
  /** Deletes the entry; the notice offers 撤销, which puts it back where it was. */
  deleteEntry(entryId: string): Promise<void>;

  editHeader(change: Partial<ResumeHeader>): void;
  saveHeader(options?: { whileTyping?: boolean }): Promise<void>;
  suggestHeader(): Promise<ResumeHeader>;
  loadPhoto(): Promise<void>;
  setPhoto(bytes: ArrayLike<number>, crop: CropBox): Promise<void>;
  removePhoto(): Promise<void>;

  setStyle(change: Partial<ResumeStyle>): Promise<void>;
  certFields(certId: string): Promise<ResumeCertField[]>;
  setCertFields(certId: string, fieldIds: string[]): Promise<void>;
}

/** Called after every change the preview shows: typing, and each change the core confirmed. */
type ChangeListener = () => void;
const changeListeners = new Set<ChangeListener>();

export function onResumeChange(listener: ChangeListener): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

function changed() {
  for (const listener of changeListeners) listener();
}

/** Whether the entry has changes the core does not have yet. */
export function entryUnsaved(s: ResumeState, entryId: string): boolean {
  const draft = s.entryDrafts[entryId];
  const sent = s.entrySent[entryId];
  return draft !== undefined && !(sent && sameEntry(sent, draft));
}

export function headerUnsaved(s: ResumeState): boolean {
  return s.headerDraft !== null && !(s.headerSent && sameHeader(s.headerSent, s.headerDraft));
}

/** Where an entry lives in the résumé: its section and its place there. */
export function findEntry(
  resume: Resume | null,
  entryId: string,
): { block: ResumeBlock; index: number; entry: ResumeEntry } | null {
  for (const block of resume?.blocks ?? []) {
    const index = (block.entries ?? []).findIndex((e) => e.id === entryId);
    if (index >= 0) return { block, index, entry: block.entries[index] };
  }
  return null;
}

let resumesRequest = 0;
// Saves of one section (entry, header) run one after another, so an older text never lands
// after a newer one.
const saveChains = new Map<string, Promise<void>>();
const entryChains = new Map<string, Promise<void>>();
const headerChains = new Map<string, Promise<void>>();

/** Runs `work` after the saves already queued in `chains` under `key`. */
function chained(chains: Map<string, Promise<void>>, key: string, work: () => Promise<void>): Promise<void> {
  const previous = chains.get(key) ?? Promise.resolve();
  const next = previous.catch(() => {}).then(work);
  chains.set(key, next);
  void next
    .catch(() => {})
    .finally(() => {
      if (chains.get(key) === next) chains.delete(key);
    });
  return next;
}

const EXPORTS: Record<ExportFormat, (resumeId: string) => Promise<string>> = {
  pdf: (resumeId) => api.exportResumeDocument({ resumeId, format: 'pdf' }),
  html: (resumeId) => api.exportResumeDocument({ resumeId, format: 'html' }),
  json: (resumeId) => api.exportResumeJson({ resumeId }),
};

// Failures of the same kind of change replace each other instead of piling up.
const SECTION = 'resume-section';
const ENTRY = 'resume-entry';
const STYLE = 'resume-style';
const DELETED_ENTRY = 'resume-entry-deleted';

function savedBlock(resume: Resume | null, blockId: string): ResumeBlock | undefined {
  return resume?.blocks.find((b) => b.id === blockId);
}

function withBlock(resume: Resume, block: ResumeBlock): Resume {
  if (resume.id !== block.resumeId) return resume;
  return { ...resume, blocks: resume.blocks.map((b) => (b.id === block.id ? block : b)) };
}

function withoutKey<T>(record: Record<string, T>, key: string): Record<string, T> {
  const { [key]: _dropped, ...rest } = record;
  return rest;
}

/** Opening an exported file or its folder, through the desktop's default handler. */
function openActions(path: string) {
  return [
    {
      label: '打开文件',
      run: () => ignoreFailure(reported(api.openExportedFile({ path }))),
    },
    {
      label: '打开所在文件夹',
      run: () => ignoreFailure(reported(api.revealExportedFile({ path }))),
    },
  ];
}

export const resumeStore = create<ResumeState>()((set, get) => {
  // Puts a changed résumé (title, links) everywhere it is shown, keeping its loaded sections.
  function replaceResume(next: Resume) {
    set((s) => ({
      resumes: s.resumes.map((r) => (r.id === next.id ? next : r)),
      selectedResume: s.selectedResume?.id === next.id ? next : s.selectedResume,
    }));
  }

  /** Puts a résumé the core answered with in place and lets the preview follow. */
  function confirmed(next: Resume) {
    replaceResume(next);
    changed();
  }

  function selectedId(): string {
    const id = get().selectedResume?.id;
    if (!id) throw '没有打开的简历';
    return id;
  }

  function dropEntryDraft(entryId: string) {
    set((s) => ({ entryDrafts: withoutKey(s.entryDrafts, entryId), entrySent: withoutKey(s.entrySent, entryId) }));
  }

  async function saveEntryNow(entryId: string, whileTyping: boolean) {
    const entry = get().entryDrafts[entryId];
    if (entry === undefined) return;
    if (entryUnsaved(get(), entryId)) {
      set((s) => ({ saving: { ...s.saving, [entryId]: true } }));
      try {
        replaceResume(await reported(api.updateResumeEntry({ entryId, entry }), undefined, ENTRY));
      } finally {
        set((s) => ({ saving: withoutKey(s.saving, entryId) }));
      }
    }
    const current = get().entryDrafts[entryId];
    if (!current || !sameEntry(current, entry)) return; // typed on meanwhile: still a draft
    if (whileTyping) set((s) => ({ entrySent: { ...s.entrySent, [entryId]: entry } }));
    else dropEntryDraft(entryId);
  }

  async function saveHeaderNow(whileTyping: boolean) {
    const header = get().headerDraft;
    const resumeId = get().selectedResume?.id;
    if (!header || !resumeId) return;
    if (headerUnsaved(get())) replaceResume(await reported(api.setResumeHeader({ resumeId, header })));
    const current = get().headerDraft;
    if (!current || !sameHeader(current, header)) return;
    set(whileTyping ? { headerSent: header } : { headerDraft: null, headerSent: null });
  }

  function replaceBlock(block: ResumeBlock) {
    set((s) => ({
      resumes: s.resumes.map((r) => withBlock(r, block)),
      selectedResume: s.selectedResume && withBlock(s.selectedResume, block),
    }));
  }

  function setLinks(resumeId: string, links: (current: string[]) => string[]) {
    const resume = get().resumes.find((r) => r.id === resumeId) ?? get().selectedResume;
    if (resume?.id !== resumeId) return;
    replaceResume({ ...resume, linkedCerts: links(resume.linkedCerts) });
  }

  async function saveNow(blockId: string, whileTyping: boolean) {
    const text = get().drafts[blockId];
    if (text === undefined) return;
    set((s) => ({ saving: { ...s.saving, [blockId]: true } }));
    try {
      const block = await reported(
        api.updateResumeBlock({ blockId, content: text }),
      );
      replaceBlock(block);
      // Text typed while the save was under way stays a draft.
      const settled = get().drafts[blockId] === text;
      if (settled) set((s) => ({ drafts: withoutKey(s.drafts, blockId) }));
      // The saved state beside the heading changes while the focus is elsewhere: it is said too.
      // Not at every pause in typing, though: the preview's saves would say it over and over.
      if (settled && !whileTyping) announce(`${block.title} 已保存`);
    } finally {
      set((s) => ({ saving: withoutKey(s.saving, blockId) }));
    }
  }

  return {
    resumes: [],
    selectedResume: null,
    drafts: {},
    saving: {},
    entryDrafts: {},
    entrySent: {},
    headerDraft: null,
    headerSent: null,
    photo: null,
    linkableCerts: [],

    async loadResumes() {
      const request = ++resumesRequest;
      const resumes = await reported(api.listResumes());
      if (request === resumesRequest) set({ resumes });
    },

    selectResume(resume) {
      if (resume?.id !== get().selectedResume?.id) set({ headerDraft: null, headerSent: null, photo: null });
      set({ selectedResume: resume });
    },

    async createResume(title, templateId) {
      const resume = await reported(
        api.createResume({ title, templateId }),
        '简历已创建',
      );
      set((s) => ({ resumes: [resume, ...s.resumes], selectedResume: resume }));
      return resume;
    },

    async renameResume(resumeId, title) {
      const renamed = await reported(
        api.updateResume({ resumeId, title }),
        '简历已重命名',
      );
      replaceResume(renamed);
      return renamed;
    },

    async deleteResume(resumeId) {
      await reported(api.deleteResume({ resumeId }), '简历已删除');
      const blockIds = new Set(
        get().resumes.find((r) => r.id === resumeId)?.blocks.map((b) => b.id) ?? [],
      );
      set((s) => ({
        resumes: s.resumes.filter((r) => r.id !== resumeId),
        selectedResume: s.selectedResume?.id === resumeId ? null : s.selectedResume,
        drafts: Object.fromEntries(Object.entries(s.drafts).filter(([id]) => !blockIds.has(id))),
      }));
    },

    editBlock(blockId, text) {
      const saved = savedBlock(get().selectedResume, blockId)?.contentJson;
      set((s) => ({
        drafts: text === saved ? withoutKey(s.drafts, blockId) : { ...s.drafts, [blockId]: text },
      }));
      changed();
    },

    saveBlock(blockId, options) {
      return chained(saveChains, blockId, () => saveNow(blockId, options?.whileTyping ?? false));
    },

    async saveAllBlocks(options) {
      const ids = new Set([...Object.keys(get().drafts), ...saveChains.keys()]);
      await Promise.allSettled([...ids].map((id) => get().saveBlock(id, options)));
    },

    async saveAll(options) {
      const entries = new Set([...Object.keys(get().entryDrafts), ...entryChains.keys()]);
      await Promise.allSettled([
        get().saveAllBlocks(options),
        ...[...entries].map((id) => get().saveEntry(id, options)),
        get().saveHeader(options),
      ]);
    },

    hasUnsaved() {
      const s = get();
      return (
        Object.keys(s.drafts).length > 0 ||
        Object.keys(s.entryDrafts).some((id) => entryUnsaved(s, id)) ||
        headerUnsaved(s)
      );
    },

    discardDrafts() {
      set({ drafts: {}, entryDrafts: {}, entrySent: {}, headerDraft: null, headerSent: null });
    },

    async setBlockVisible(blockId, visible) {
      const block = await reported(
        api.setResumeBlockVisible({ blockId, visible }),
      );
      replaceBlock(block);
      changed();
    },

    async loadLinkableCerts() {
      const certs = await reported(
        certsApi.listCerts({ typeId: null, keyword: null }),
      );
      set({ linkableCerts: certs });
    },

    async linkCert(resumeId, certId) {
      await reported(api.linkCertToResume({ resumeId, certId }), '证件已关联');
      setLinks(resumeId, (links) => (links.includes(certId) ? links : [...links, certId]));
      changed();
    },

    async unlinkCert(resumeId, certId) {
      await reported(
        api.unlinkCertFromResume({ resumeId, certId }),
        '已取消关联',
      );
      setLinks(resumeId, (links) => links.filter((id) => id !== certId));
      changed();
    },

    async exportResume(resumeId, format) {
      // What was just typed belongs in the export.
      await get().saveAll();
      const path = await reported(EXPORTS[format](resumeId));
      // A newer export's notice takes the place of the older one.
      notifySuccess(`已导出到 ${path}`, { actions: openActions(path), key: 'export' });
      return path;
    },

    async importResume(bytes) {
      const resume = await reported(api.importResumeJson({ jsonBytes: toBase64(bytes) }), '简历已导入');
      set((s) => ({ resumes: [resume, ...s.resumes.filter((r) => r.id !== resume.id)], selectedResume: resume }));
      return resume;
    },

    async addSection(title, kind) {
      confirmed(
        await reported(api.addResumeSection({ resumeId: selectedId(), title, kind }), `已添加“${title}”`, SECTION),
      );
    },

    async renameSection(blockId, title) {
      confirmed(await reported(api.renameResumeSection({ blockId, title }), undefined, SECTION));
    },

    async moveSection(blockId, toIndex) {
      confirmed(await reported(api.moveResumeSection({ blockId, toIndex }), undefined, SECTION));
    },

    async deleteSection(blockId) {
      const title = savedBlock(get().selectedResume, blockId)?.title ?? '';
      confirmed(await reported(api.deleteResumeSection({ blockId }), `已删除“${title}”`, SECTION));
      set((s) => ({ drafts: withoutKey(s.drafts, blockId) }));
    },

    async convertSection(blockId) {
      // The text is saved first: the conversion starts from what the person sees.
      if (get().drafts[blockId] !== undefined) await get().saveBlock(blockId);
      confirmed(await reported(api.convertResumeSectionToEntries({ blockId }), '已转为条目', SECTION));
    },

    async addEntry(blockId) {
      const before = new Set(
        get().selectedResume?.blocks.find((b) => b.id === blockId)?.entries.map((e) => e.id) ?? [],
      );
      const resume = await reported(api.addResumeEntry({ blockId, entry: emptyEntry() }), undefined, ENTRY);
      confirmed(resume);
      return resume.blocks.find((b) => b.id === blockId)?.entries.find((e) => !before.has(e.id));
    },

    editEntry(entry) {
      const saved = findEntry(get().selectedResume, entry.id)?.entry;
      if (saved && sameEntry(saved, entry)) dropEntryDraft(entry.id);
      else set((s) => ({ entryDrafts: { ...s.entryDrafts, [entry.id]: entry } }));
      changed();
    },

    saveEntry(entryId, options) {
      return chained(entryChains, entryId, () => saveEntryNow(entryId, options?.whileTyping ?? false));
    },

    async moveEntry(entryId, toIndex) {
      confirmed(await reported(api.moveResumeEntry({ entryId, toIndex }), undefined, ENTRY));
    },

    async deleteEntry(entryId) {
      const place = findEntry(get().selectedResume, entryId);
      if (!place) return;
      // What the person saw is what 撤销 brings back, unsaved changes included.
      const shown = get().entryDrafts[entryId] ?? place.entry;
      confirmed(await reported(api.deleteResumeEntry({ entryId }), undefined, ENTRY));
      dropEntryDraft(entryId);
      const name = entryName(shown);
      const undo = async () => {
        const resume = await reported(
          api.addResumeEntry({ blockId: place.block.id, entry: shown, index: place.index }),
          undefined,
          ENTRY,
        );
        confirmed(resume);
        notifySuccess(`已恢复“${name}”`, { key: DELETED_ENTRY });
      };
      notifySuccess(`已删除“${name}”`, {
        key: DELETED_ENTRY,
        actions: [
          {
            label: '撤销',
            run: () => {
              // Once: the notice goes as the entry comes back.
              const notice = noticeStore.getState().notices.find((n) => n.key === DELETED_ENTRY);
              if (notice) noticeStore.getState().dismiss(notice.id);
              ignoreFailure(undo());
            },
          },
        ],
      });
    },

    editHeader(change) {
      const resume = get().selectedResume;
      if (!resume) return;
      const next = { ...(get().headerDraft ?? resume.header), ...change };
      set(sameHeader(next, resume.header) ? { headerDraft: null, headerSent: null } : { headerDraft: next });
      changed();
    },

    saveHeader(options) {
      return chained(headerChains, 'header', () => saveHeaderNow(options?.whileTyping ?? false));
    },

    suggestHeader() {
      return reported(api.suggestResumeHeader({ resumeId: selectedId() }));
    },

    async loadPhoto() {
      const resume = get().selectedResume;
      if (!resume?.header.hasPhoto) {
        set({ photo: null });
        return;
      }
      const photo = await reported(api.getResumePhoto({ resumeId: resume.id }));
      if (get().selectedResume?.id === resume.id) set({ photo: photo?.dataUrl ?? null });
    },

    async setPhoto(bytes, crop) {
      const resumeId = selectedId();
      const resume = await reported(
        api.setResumePhoto({ resumeId, imageBytes: toBase64(bytes), crop }),
        '照片已更新',
      );
      confirmed(resume);
      await get().loadPhoto();
    },

    async removePhoto() {
      confirmed(await reported(api.removeResumePhoto({ resumeId: selectedId() }), '照片已移除'));
      set({ photo: null });
    },

    async setStyle(change) {
      const resume = get().selectedResume;
      if (!resume) return;
      const style = { ...resume.style, ...change };
      confirmed(await reported(api.setResumeStyle({ resumeId: resume.id, style }), undefined, STYLE));
    },

    certFields(certId) {
      return reported(api.listResumeCertFields({ resumeId: selectedId(), certId }));
    },

    async setCertFields(certId, fieldIds) {
      confirmed(await reported(api.setResumeCertFields({ resumeId: selectedId(), certId, fieldIds })));
    },
  };
});

// What this store holds of opened data goes when the vault locks.
resetOnLock(resumeStore);
// An answer still on its way when the vault locked is not applied.
onLockReset(() => {
  resumesRequest++;
});
