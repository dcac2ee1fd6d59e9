import { onLockReset, resetOnLock } from '../../lib/lockReset';
import { create } from 'zustand';
import { ignoreFailure } from '../../lib/ignore';
import { announce, notifySuccess, reported } from '../../lib/notices';
import type { CertInstance, Resume, ResumeBlock } from '../../lib/types';
import * as certsApi from '../certs/api';
import * as api from './api';

export type ExportFormat = 'pdf' | 'html';

export interface ResumeState {
  resumes: Resume[];
  selectedResume: Resume | null;
  /** Section text typed but not yet saved, by section id. */
  drafts: Record<string, string>;
  /** Sections whose save is under way. */
  saving: Record<string, true>;
  /** Every live certificate, for linking. */
  linkableCerts: CertInstance[];
  loadResumes(): Promise<void>;
  selectResume(resume: Resume | null): void;
  createResume(title: string, templateId: string): Promise<Resume>;
  renameResume(resumeId: string, title: string): Promise<Resume>;
  deleteResume(resumeId: string): Promise<void>;
  editBlock(blockId: string, text: string): void;
  saveBlock(blockId: string): Promise<void>;
  /** Saves every draft; resolves once each save has settled. */
  saveAllBlocks(): Promise<void>;
  discardDrafts(): void;
  setBlockVisible(blockId: string, visible: boolean): Promise<void>;
  loadLinkableCerts(): Promise<void>;
  linkCert(resumeId: string, certId: string): Promise<void>;
  unlinkCert(resumeId: string, certId: string): Promise<void>;
  exportResume(resumeId: string, format: ExportFormat): Promise<string>;
}

let resumesRequest = 0;
// Saves of one section run one after another, so an older text never lands after a newer one.
const saveChains = new Map<string, Promise<void>>();

const EXPORTS: Record<ExportFormat, (resumeId: string) => Promise<string>> = {
  pdf: (resumeId) => api.exportResumeAsPdf({ resumeId }),
  html: (resumeId) => api.exportResumePdf({ resumeId, htmlContent: '' }),
};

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
  function replaceResume(changed: Resume) {
    set((s) => ({
      resumes: s.resumes.map((r) => (r.id === changed.id ? changed : r)),
      selectedResume: s.selectedResume?.id === changed.id ? changed : s.selectedResume,
    }));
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

  async function saveNow(blockId: string) {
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
      if (settled) announce(`${block.title} 已保存`);
    } finally {
      set((s) => ({ saving: withoutKey(s.saving, blockId) }));
    }
  }

  return {
    resumes: [],
    selectedResume: null,
    drafts: {},
    saving: {},
    linkableCerts: [],

    async loadResumes() {
      const request = ++resumesRequest;
      const resumes = await reported(api.listResumes());
      if (request === resumesRequest) set({ resumes });
    },

    selectResume(resume) {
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
    },

    saveBlock(blockId) {
      const previous = saveChains.get(blockId) ?? Promise.resolve();
      const next = previous.catch(() => {}).then(() => saveNow(blockId));
      saveChains.set(blockId, next);
      void next
        .catch(() => {})
        .finally(() => {
          if (saveChains.get(blockId) === next) saveChains.delete(blockId);
        });
      return next;
    },

    async saveAllBlocks() {
      const ids = new Set([...Object.keys(get().drafts), ...saveChains.keys()]);
      await Promise.allSettled([...ids].map((id) => get().saveBlock(id)));
    },

    discardDrafts() {
      set({ drafts: {} });
    },

    async setBlockVisible(blockId, visible) {
      const block = await reported(
        api.setResumeBlockVisible({ blockId, visible }),
      );
      replaceBlock(block);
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
    },

    async unlinkCert(resumeId, certId) {
      await reported(
        api.unlinkCertFromResume({ resumeId, certId }),
        '已取消关联',
      );
      setLinks(resumeId, (links) => links.filter((id) => id !== certId));
    },

    async exportResume(resumeId, format) {
      // What was just typed belongs in the export.
      await get().saveAllBlocks();
      const path = await reported(EXPORTS[format](resumeId));
      // A newer export's notice takes the place of the older one.
      notifySuccess(`已导出到 ${path}`, { actions: openActions(path), key: 'export' });
      return path;
    },
  };
});

// What this store holds of opened data goes when the vault locks.
resetOnLock(resumeStore);
// An answer still on its way when the vault locked is not applied.
onLockReset(() => {
  resumesRequest++;
});
