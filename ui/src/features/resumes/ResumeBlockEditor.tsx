import { useRef, useState, type KeyboardEvent } from 'react';
import { AskDialog } from '../../components/AskDialog';
import { ignoreFailure } from '../../lib/ignore';
import { EyeOff, GripVertical, ListChecks, SquarePen, Trash2 } from '../../lib/icons';
import type { Resume, ResumeBlock } from '../../lib/types';
import { isAddedSection } from './entries';
import { useReorder } from './reorder';
import { ResumeCertLinks } from './ResumeCertLinks';
import { ResumeEntriesEditor } from './ResumeEntriesEditor';
import { resumeStore } from './resumeStore';

const CERT_SECTION = 'cert';

/** Grows with the text, from three lines up. */
function rowsFor(text: string): number {
  return Math.max(3, text.split('\n').length + 1);
}

export const convertQuestion = (title: string) =>
  `将“${title}”改为按条目编写（时间、单位、职位、要点）？现有文字会转入条目中，转换后不能改回文字。`;

type Reorder = ReturnType<typeof useReorder>;

/**
 * One section: free text written in place (saved when the editor loses focus and on Ctrl+S, with
 * its saved state beside the heading) or dated entries. Moved by its grip or Alt+↑ / Alt+↓,
 * renamed in place, hidden from the export, and deleted when the person added it.
 */
export function ResumeBlockEditor({
  resume,
  block,
  itemProps,
  handleProps,
}: {
  resume: Resume;
  block: ResumeBlock;
  itemProps?: ReturnType<Reorder['itemProps']>;
  handleProps?: ReturnType<Reorder['handleProps']>;
}) {
  const draft = resumeStore((s) => s.drafts[block.id]);
  const saving = resumeStore((s) => s.saving[block.id] === true);
  const [renaming, setRenaming] = useState(false);
  const [asking, setAsking] = useState<'convert' | 'delete' | null>(null);
  const [busy, setBusy] = useState(false);
  const entries = block.kind === 'entries';
  const text = draft ?? block.contentJson;
  const state = saving ? '保存中…' : draft !== undefined ? '未保存' : '已保存';

  const save = () => ignoreFailure(resumeStore.getState().saveBlock(block.id));

  function onKeyDown(e: KeyboardEvent<HTMLTextAreaElement>) {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's') {
      e.preventDefault();
      save();
    }
  }

  async function act(work: () => Promise<void>) {
    setBusy(true);
    try {
      await work();
    } catch {
      // Reported by the store; the question closes and the section stays as it was.
    } finally {
      setBusy(false);
      setAsking(null);
    }
  }

  return (
    <section
      className={block.isVisible ? 'block-box' : 'block-box block-hidden'}
      data-testid="resume-block"
      aria-label={block.title}
      {...itemProps}
    >
      <div className="block-head">
        {handleProps && (
          <button
            type="button"
            className="icon-button drag-handle"
            aria-label={`移动部分“${block.title}”`}
            title="拖动以排序，或按 Alt+↑ / Alt+↓"
            {...handleProps}
          >
            <GripVertical size={16} />
          </button>
        )}
        {renaming ? (
          <SectionTitleEditor block={block} onDone={() => setRenaming(false)} />
        ) : (
          <h2 className="block-title">{block.title}</h2>
        )}
        {!block.isVisible && <span className="block-tag">导出时隐藏</span>}
        {!entries && (
          <span
            className={draft !== undefined && !saving ? 'save-state unsaved' : 'save-state'}
            id={`save-state-${block.id}`}
            data-testid="save-state"
          >
            {state}
          </span>
        )}
        <div className="block-actions">
          {!renaming && (
            <button
              type="button"
              className="btn-ghost block-visibility"
              aria-label={`重命名 ${block.title}`}
              title="重命名此部分"
              onClick={() => setRenaming(true)}
            >
              <SquarePen size={14} />
            </button>
          )}
          {!entries && block.blockType !== CERT_SECTION && (
            <button
              type="button"
              className="btn-ghost block-visibility"
              aria-label={`${block.title} 转为条目`}
              title="改为按条目编写"
              onClick={() => setAsking('convert')}
            >
              <ListChecks size={14} />
              转为条目
            </button>
          )}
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
          {isAddedSection(block) && (
            <button
              type="button"
              className="btn-ghost block-visibility danger"
              aria-label={`删除部分 ${block.title}`}
              title="删除此部分"
              onClick={() => setAsking('delete')}
            >
              <Trash2 size={14} />
            </button>
          )}
        </div>
      </div>
      {entries ? (
        <ResumeEntriesEditor block={block} />
      ) : (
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
      )}
      {block.blockType === CERT_SECTION && <ResumeCertLinks resume={resume} />}
      {asking === 'convert' && (
        <AskDialog
          title={`转为条目：${block.title}`}
          text={convertQuestion(block.title)}
          keepLabel="取消"
          onKeep={() => setAsking(null)}
          actLabel="转为条目"
          onAct={() => void act(() => resumeStore.getState().convertSection(block.id))}
          busy={busy}
        />
      )}
      {asking === 'delete' && (
        <AskDialog
          title={`删除部分“${block.title}”`}
          text={`确定删除“${block.title}”及其全部内容吗？`}
          keepLabel="取消"
          onKeep={() => setAsking(null)}
          actLabel="删除"
          onAct={() => void act(() => resumeStore.getState().deleteSection(block.id))}
          danger
          busy={busy}
        />
      )}
    </section>
  );
}

function SectionTitleEditor({ block, onDone }: { block: ResumeBlock; onDone: () => void }) {
  const [title, setTitle] = useState(block.title);
  // Escape ends the editor; the blur that may follow is not a request to save.
  const ended = useRef(false);

  async function save() {
    if (ended.current) return;
    const trimmed = title.trim();
    if (trimmed !== '' && trimmed !== block.title) {
      try {
        await resumeStore.getState().renameSection(block.id, trimmed);
      } catch {
        return; // The editor stays open with the typed name.
      }
    }
    onDone();
  }

  return (
    <input
      className="text-input section-title-input"
      aria-label={`“${block.title}”的新名称`}
      autoFocus
      value={title}
      onChange={(e) => setTitle(e.target.value)}
      onBlur={() => void save()}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
          e.preventDefault();
          void save();
        } else if (e.key === 'Escape') {
          e.stopPropagation();
          ended.current = true;
          onDone();
        }
      }}
    />
  );
}
