import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { useFocusAfterRender } from '../../components/FieldError';
import { GripVertical, Plus, Trash2 } from '../../lib/icons';
import { ignoreFailure } from '../../lib/ignore';
import type { ResumeBlock, ResumeEntry } from '../../lib/types';
import { bulletsFromText, entryDates, entryName } from './entries';
import { MonthField } from './MonthField';
import { useReorder } from './reorder';
import { entryUnsaved, resumeStore } from './resumeStore';

/** What the organisation and role are called in each kind of section. */
const LABELS: Record<string, { organisation: string; role: string }> = {
  education: { organisation: '学校', role: '学历与专业' },
  work: { organisation: '公司', role: '职位' },
  project: { organisation: '项目', role: '角色' },
};
const OTHER_LABELS = { organisation: '单位', role: '职位或角色' };

export function entryFieldId(entryId: string, field: string): string {
  return `entry-${entryId}-${field}`;
}

const isSave = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's';

/**
 * The dated entries of a section: each written in place and saved when the focus leaves it (and
 * with Ctrl+S), moved by its grip or with Alt+↑ / Alt+↓, deleted with 撤销 offered.
 */
export function ResumeEntriesEditor({ block }: { block: ResumeBlock }) {
  const drafts = resumeStore((s) => s.entryDrafts);
  const entries = block.entries ?? [];
  const focusField = useFocusAfterRender();
  const [adding, setAdding] = useState(false);
  const labels = LABELS[block.blockType] ?? OTHER_LABELS;

  const reorder = useReorder({
    count: entries.length,
    nameOf: (i) => entryName(drafts[entries[i].id] ?? entries[i]),
    move: async (from, to) => {
      const id = entries[from].id;
      // The entry's typed changes go first, so the move does not come back without them.
      await resumeStore.getState().saveEntry(id);
      await resumeStore.getState().moveEntry(id, to);
    },
  });

  async function add() {
    if (adding) return;
    setAdding(true);
    try {
      const created = await resumeStore.getState().addEntry(block.id);
      if (created) focusField(entryFieldId(created.id, 'organisation'));
    } finally {
      setAdding(false);
    }
  }

  return (
    <div className="entries">
      {entries.length === 0 ? (
        <p className="entries-empty">还没有条目</p>
      ) : (
        <ol className="entry-list" aria-label={`${block.title}的条目`}>
          {entries.map((entry, index) => (
            <EntryCard
              key={entry.id}
              block={block}
              entry={drafts[entry.id] ?? entry}
              labels={labels}
              position={`第 ${index + 1} 项，共 ${entries.length} 项`}
              itemProps={reorder.itemProps(index)}
              handleProps={reorder.handleProps(index)}
            />
          ))}
        </ol>
      )}
      <button
        type="button"
        id={`add-entry-${block.id}`}
        className="btn-secondary btn-small"
        disabled={adding}
        onClick={() => ignoreFailure(add())}
      >
        <Plus size={14} />
        {' 添加条目'}
      </button>
    </div>
  );
}

function EntryCard({
  block,
  entry,
  labels,
  position,
  itemProps,
  handleProps,
}: {
  block: ResumeBlock;
  entry: ResumeEntry;
  labels: { organisation: string; role: string };
  position: string;
  itemProps: ReturnType<ReturnType<typeof useReorder>['itemProps']>;
  handleProps: ReturnType<ReturnType<typeof useReorder>['handleProps']>;
}) {
  const unsaved = resumeStore((s) => entryUnsaved(s, entry.id));
  const saving = resumeStore((s) => s.saving[entry.id] === true);
  const name = entryName(entry);
  const id = (field: string) => entryFieldId(entry.id, field);

  // The bullet text as typed (blank lines included) while it is being written.
  const joined = entry.bullets.join('\n');
  const [bulletText, setBulletText] = useState(joined);
  const writingBullets = useRef(false);
  useEffect(() => {
    if (!writingBullets.current) setBulletText(joined);
  }, [joined]);

  const edit = (change: Partial<ResumeEntry>) => resumeStore.getState().editEntry({ ...entry, ...change });
  const save = () => ignoreFailure(resumeStore.getState().saveEntry(entry.id));

  function onBlur(e: FocusEvent<HTMLLIElement>) {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) save();
  }

  function onKeyDown(e: KeyboardEvent<HTMLLIElement>) {
    if (isSave(e)) {
      e.preventDefault();
      save();
      return;
    }
    itemProps.onKeyDown(e);
  }

  async function remove() {
    const add = document.getElementById(`add-entry-${block.id}`);
    await resumeStore.getState().deleteEntry(entry.id);
    add?.focus();
  }

  const dates = entryDates(entry);
  return (
    <li
      className="entry-card"
      data-testid="resume-entry"
      aria-label={`${name}，${position}`}
      {...itemProps}
      onKeyDown={onKeyDown}
      onBlur={onBlur}
    >
      <div className="entry-head">
        <button
          type="button"
          className="icon-button drag-handle"
          aria-label={`移动“${name}”`}
          title="拖动以排序，或按 Alt+↑ / Alt+↓"
          {...handleProps}
        >
          <GripVertical size={16} />
        </button>
        <span className="entry-summary">
          {name}
          {dates && <span className="entry-dates">{dates}</span>}
        </span>
        <span className={unsaved && !saving ? 'save-state unsaved' : 'save-state'}>
          {saving ? '保存中…' : unsaved ? '未保存' : ''}
        </span>
        <button
          type="button"
          className="icon-button danger"
          aria-label={`删除“${name}”`}
          title="删除条目"
          onClick={() => ignoreFailure(remove())}
        >
          <Trash2 size={14} />
        </button>
      </div>
      <div className="entry-grid">
        <MonthField id={id('start')} label="开始" value={entry.start} onChange={(start) => edit({ start })} />
        <div className="entry-end">
          <MonthField
            id={id('end')}
            label="结束"
            value={entry.current ? '' : entry.end}
            disabled={entry.current}
            onChange={(end) => edit({ end })}
          />
          <label className="entry-current">
            <input
              type="checkbox"
              checked={entry.current}
              onChange={(e) => edit({ current: e.target.checked, end: e.target.checked ? '' : entry.end })}
            />
            至今
          </label>
        </div>
        <div>
          <label className="field-label" htmlFor={id('organisation')}>
            {labels.organisation}
          </label>
          <input
            id={id('organisation')}
            className="text-input"
            value={entry.organisation}
            onChange={(e) => edit({ organisation: e.target.value })}
          />
        </div>
        <div>
          <label className="field-label" htmlFor={id('role')}>
            {labels.role}
          </label>
          <input
            id={id('role')}
            className="text-input"
            value={entry.role}
            onChange={(e) => edit({ role: e.target.value })}
          />
        </div>
        <div>
          <label className="field-label" htmlFor={id('location')}>
            地点
          </label>
          <input
            id={id('location')}
            className="text-input"
            value={entry.location}
            onChange={(e) => edit({ location: e.target.value })}
          />
        </div>
        <div className="entry-bullets">
          <label className="field-label" htmlFor={id('bullets')}>
            要点（每行一条）
          </label>
          <textarea
            id={id('bullets')}
            className="block-editor"
            rows={Math.max(3, bulletText.split('\n').length + 1)}
            value={bulletText}
            onFocus={() => {
              writingBullets.current = true;
            }}
            onBlur={() => {
              writingBullets.current = false;
              setBulletText(entry.bullets.join('\n'));
            }}
            onChange={(e) => {
              setBulletText(e.target.value);
              edit({ bullets: bulletsFromText(e.target.value) });
            }}
          />
        </div>
      </div>
    </li>
  );
}
