import { useEffect, useState } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import { FileDown, FileText, SquarePen, Trash2 } from '../../lib/icons';
import type { Resume } from '../../lib/types';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { ViewHeading } from '../../components/ViewHeading';
import { ResumeBlockEditor } from './ResumeBlockEditor';
import { TITLE_REQUIRED } from './ResumeCreateDialog';
import { resumeStore, type ExportFormat } from './resumeStore';

export const LEAVE_QUESTION = '部分内容未能保存。放弃未保存的更改？';

/**
 * Leaving the résumé: unsaved sections are saved first; only text that could not be saved makes
 * the person confirm that it is dropped. Returns whether leaving may go on.
 */
export async function confirmLeave(): Promise<boolean> {
  const store = resumeStore.getState();
  await store.saveAllBlocks();
  if (Object.keys(resumeStore.getState().drafts).length === 0) return true;
  if (!window.confirm(LEAVE_QUESTION)) return false;
  resumeStore.getState().discardDrafts();
  return true;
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

  useEffect(() => {
    ignoreFailure(resumeStore.getState().loadLinkableCerts());
  }, []);

  async function back() {
    if (await confirmLeave()) resumeStore.getState().selectResume(null);
  }

  async function remove() {
    if (!window.confirm(`确定删除简历“${resume.title}”吗？其内容与证件关联将一并删除，证件本身保留。`)) {
      return;
    }
    ignoreFailure(resumeStore.getState().deleteResume(resume.id));
  }

  const exportAs = (format: ExportFormat) =>
    ignoreFailure(resumeStore.getState().exportResume(resume.id, format));

  return (
    <div className="page">
      <button type="button" className="back-link" onClick={() => void back()}>
        ← 返回列表
      </button>
      <div className="card detail-card">
        <div className="detail-header">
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
            <button type="button" className="btn-secondary" onClick={() => exportAs('html')}>
              <FileText size={14} />
              {' 导出HTML'}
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
            <button type="button" className="btn-danger" onClick={() => void remove()}>
              <Trash2 size={14} />
              {' 删除'}
            </button>
          </div>
        </div>
        {resume.blocks.length === 0 ? (
          <p className="no-blocks">暂无内容块，功能开发中...</p>
        ) : (
          resume.blocks.map((block) => (
            <ResumeBlockEditor key={block.id} resume={resume} block={block} />
          ))
        )}
      </div>
    </div>
  );
}
