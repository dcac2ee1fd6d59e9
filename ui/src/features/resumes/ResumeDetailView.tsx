import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import { FileDown, FileJson, FileText, PanelRightOpen, SquarePen, Trash2 } from '../../lib/icons';
import type { Resume } from '../../lib/types';
import { AskDialog } from '../../components/AskDialog';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { ViewHeading } from '../../components/ViewHeading';
import { AddSectionButton } from './AddSectionDialog';
import { useReorder } from './reorder';
import { ResumeBlockEditor } from './ResumeBlockEditor';
import { TITLE_REQUIRED } from './ResumeCreateDialog';
import { ResumeHeaderForm } from './ResumeHeaderForm';
import { ResumePreviewPane } from './ResumePreviewPane';
import { resumeStore, type ExportFormat } from './resumeStore';

/** From this width of the page (CSS pixels, the page's zoom included) the preview sits beside. */
export const BESIDE_MIN_WIDTH = 900;

/**
 * Whether the element is at least `min` CSS pixels wide, followed as it changes. Measured on the
 * element rather than asked of the window, so the page's zoom and the sidebar count.
 */
function useWideEnough(min: number) {
  const ref = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(false);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const measure = () => setWide(el.clientWidth >= min);
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [min]);
  return [ref, wide] as const;
}

export const LEAVE_QUESTION = '部分内容未能保存。放弃未保存的更改？';

/**
 * Before leaving the résumé, unsaved sections are saved. Resolves whether everything is saved;
 * otherwise the person confirms that the text that could not be saved is dropped.
 */
async function savedBeforeLeaving(): Promise<boolean> {
  await resumeStore.getState().saveAll();
  return !resumeStore.getState().hasUnsaved();
}

function TitleEditor({ resume, onDone }: { resume: Resume; onDone: () => void }) {
  const [title, setTitle] = useState(resume.title);
  const [error, setError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();

  async function save() {
    const trimmed = title.trim();
    if (trimmed === '') {
      setError(TITLE_REQUIRED);
      focusField('resume-title-input');
      return;
    }
    if (trimmed !== resume.title) {
      try {
        await resumeStore.getState().renameResume(resume.id, trimmed);
      } catch {
        return; // The editor stays open with the typed title.
      }
    }
    onDone();
  }

  return (
    <div className="title-editor">
      <div className="title-editor-input">
        <input
          id="resume-title-input"
          className="text-input"
          type="text"
          aria-label="简历标题"
          autoFocus
          value={title}
          {...fieldProps('resume-title-input', error)}
          onChange={(e) => {
            setTitle(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void save();
            } else if (e.key === 'Escape') {
              onDone();
            }
          }}
        />
        <FieldError inputId="resume-title-input" error={error} />
      </div>
      <button type="button" className="btn-primary" onClick={() => void save()}>
        保存
      </button>
      <button type="button" className="btn-secondary" onClick={onDone}>
        取消
      </button>
    </div>
  );
}

export function ResumeDetailView({ resume }: { resume: Resume }) {
  const [renaming, setRenaming] = useState(false);
  const [asking, setAsking] = useState<'leave' | 'delete' | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [layout, wide] = useWideEnough(BESIDE_MIN_WIDTH);
  // In a narrow page the preview is opened on request, above the editor.
  const [previewOpen, setPreviewOpen] = useState(false);
  const preview = (
    <div id="resume-preview" className="resume-preview-column">
      <ResumePreviewPane resume={resume} />
    </div>
  );

  useEffect(() => {
    ignoreFailure(resumeStore.getState().loadLinkableCerts());
  }, []);

  const blocks = resume.blocks;
  const sections = useReorder({
    count: blocks.length,
    nameOf: (i) => blocks[i].title,
    move: (from, to) => resumeStore.getState().moveSection(blocks[from].id, to),
  });

  async function back() {
    if (await savedBeforeLeaving()) resumeStore.getState().selectResume(null);
    else setAsking('leave');
  }

  function leave() {
    resumeStore.getState().discardDrafts();
    resumeStore.getState().selectResume(null);
  }

  // The question stays up while the core deletes; the view then goes and the focus moves to the
  // list's heading, or comes back to 删除 when the delete failed.
  async function remove() {
    setDeleting(true);
    try {
      await resumeStore.getState().deleteResume(resume.id);
    } catch {
      setDeleting(false);
      setAsking(null);
    }
  }

  const exportAs = (format: ExportFormat) =>
    ignoreFailure(resumeStore.getState().exportResume(resume.id, format));

  return (
    <div className="page">
      <button type="button" className="back-link" onClick={() => void back()}>
        ← 返回列表
      </button>
      <div className="resume-head">
        {renaming ? (
          <TitleEditor resume={resume} onDone={() => setRenaming(false)} />
        ) : (
          <ViewHeading title={resume.title} className="resume-title">
            {resume.title}
          </ViewHeading>
        )}
        <div className="header-actions">
          {!renaming && (
            <button type="button" className="btn-secondary" onClick={() => setRenaming(true)}>
              <SquarePen size={14} />
              {' 重命名'}
            </button>
          )}
          {!wide && (
            <button
              type="button"
              className="btn-secondary"
              aria-expanded={previewOpen}
              aria-controls="resume-preview"
              onClick={() => setPreviewOpen(!previewOpen)}
            >
              <PanelRightOpen size={14} />
              {previewOpen ? ' 收起预览' : ' 预览与样式'}
            </button>
          )}
          <button type="button" className="btn-secondary" onClick={() => exportAs('html')}>
            <FileText size={14} />
            {' 导出HTML'}
          </button>
          <button type="button" className="btn-secondary" onClick={() => exportAs('json')}>
            <FileJson size={14} />
            {' 导出 JSON Resume'}
          </button>
          <button
            type="button"
            className="btn-primary btn-regular"
            style={{ padding: '8px 14px' }}
            onClick={() => exportAs('pdf')}
          >
            <FileDown size={14} />
            {' 导出PDF'}
          </button>
          <button type="button" className="btn-danger" onClick={() => setAsking('delete')}>
            <Trash2 size={14} />
            {' 删除'}
          </button>
        </div>
      </div>
      <div ref={layout} className={wide ? 'resume-layout beside' : 'resume-layout'}>
        {/* Narrow: above the editor, where the toggle opened it; wide: beside it, read after it. */}
        {!wide && previewOpen && preview}
        <div className="card detail-card resume-editor">
          <ResumeHeaderForm resume={resume} />
          {blocks.length === 0 ? (
            <p className="no-blocks">暂无内容块，功能开发中...</p>
          ) : (
            blocks.map((block, index) => (
              <ResumeBlockEditor
                key={block.id}
                resume={resume}
                block={block}
                itemProps={sections.itemProps(index)}
                handleProps={sections.handleProps(index)}
              />
            ))
          )}
          <AddSectionButton />
        </div>
        {wide && preview}
      </div>
      {asking === 'leave' && (
        <AskDialog
          title="返回列表"
          text={LEAVE_QUESTION}
          keepLabel="继续编辑"
          onKeep={() => setAsking(null)}
          actLabel="放弃更改"
          onAct={leave}
          danger
        />
      )}
      {asking === 'delete' && (
        <AskDialog
          title={`删除简历“${resume.title}”`}
          text={`确定删除简历“${resume.title}”吗？其内容与证件关联将一并删除，证件本身保留。`}
          keepLabel="取消"
          onKeep={() => setAsking(null)}
          actLabel="删除"
          onAct={() => void remove()}
          danger
          busy={deleting}
        />
      )}
    </div>
  );
}
