import type { KeyboardEvent } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import { EyeOff } from '../../lib/icons';
import type { Resume, ResumeBlock } from '../../lib/types';
import { ResumeCertLinks } from './ResumeCertLinks';
import { resumeStore } from './resumeStore';

const CERT_SECTION = 'cert';

/** Grows with the text, from three lines up. */
function rowsFor(text: string): number {
  return Math.max(3, text.split('\n').length + 1);
}

/**
 * One section written in place: saved when the editor loses focus and on Ctrl+S, with its saved
 * state beside the heading. Unsaved text lives in the store, so it survives leaving the page.
 */
export function ResumeBlockEditor({ resume, block }: { resume: Resume; block: ResumeBlock }) {
  const draft = resumeStore((s) => s.drafts[block.id]);
  const saving = resumeStore((s) => s.saving[block.id] === true);
  const text = draft ?? block.contentJson;
  const state = saving ? '保存中…' : draft !== undefined ? '未保存' : '已保存';

  const save = () => ignoreFailure(resumeStore.getState().saveBlock(block.id));

  function onKeyDown(e: KeyboardEvent<HTMLTextAreaElement>) {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
      e.preventDefault();
      save();
    }
  }

  return (
    <div
      className={block.isVisible ? 'block-box' : 'block-box block-hidden'}
      data-testid="resume-block"
    >
      <div className="block-head">
        <div className="block-title">{block.title}</div>
        {!block.isVisible && <span className="block-tag">导出时隐藏</span>}
        <span
          className={draft !== undefined && !saving ? 'save-state unsaved' : 'save-state'}
          id={`save-state-${block.id}`}
          data-testid="save-state"
        >
          {state}
        </span>
        <button
          type="button"
          className="btn-ghost block-visibility"
          aria-pressed={!block.isVisible}
          aria-label={`导出时隐藏 ${block.title}`}
          title="导出时不包含此部分"
          onClick={() =>
            ignoreFailure(resumeStore.getState().setBlockVisible(block.id, !block.isVisible))
          }
        >
          <EyeOff size={14} />
          隐藏
        </button>
      </div>
      <textarea
        className="block-editor"
        aria-label={block.title}
        aria-describedby={`save-state-${block.id}`}
        value={text}
        rows={rowsFor(text)}
        onChange={(e) => resumeStore.getState().editBlock(block.id, e.target.value)}
        onBlur={save}
        onKeyDown={onKeyDown}
      />
      {block.blockType === CERT_SECTION && <ResumeCertLinks resume={resume} />}
    </div>
  );
}
