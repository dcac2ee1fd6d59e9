import { useState } from 'react';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { Modal } from '../../components/Modal';
import { Plus } from '../../lib/icons';
import type { ResumeBlockKind } from '../../lib/types';
import { resumeStore } from './resumeStore';

export const SECTION_TITLE_REQUIRED = '请输入部分名称';

/** 添加部分: a section of its own, written as text or as dated entries. */
export function AddSectionButton() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn-secondary add-section" onClick={() => setOpen(true)}>
        <Plus size={14} />
        {' 添加部分'}
      </button>
      {open && <AddSectionDialog onClose={() => setOpen(false)} />}
    </>
  );
}

function AddSectionDialog({ onClose }: { onClose: () => void }) {
  const [title, setTitle] = useState('');
  const [kind, setKind] = useState<ResumeBlockKind>('entries');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const focusField = useFocusAfterRender();

  async function add() {
    const trimmed = title.trim();
    if (trimmed === '') {
      setError(SECTION_TITLE_REQUIRED);
      focusField('section-title');
      return;
    }
    if (busy) return;
    setBusy(true);
    try {
      await resumeStore.getState().addSection(trimmed, kind);
      onClose();
    } catch {
      setBusy(false); // The dialog stays with what was typed.
    }
  }

  return (
    <Modal onOverlayClick={onClose}>
      <div className="create-box" role="dialog" aria-modal="true" aria-labelledby="add-section-heading">
        <h2 className="create-title" id="add-section-heading">
          添加部分
        </h2>
        <label className="field-label" htmlFor="section-title">
          名称
        </label>
        <input
          id="section-title"
          className="text-input"
          placeholder="如：获奖情况、志愿经历"
          autoFocus
          value={title}
          {...fieldProps('section-title', error)}
          onChange={(e) => {
            setTitle(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void add();
            }
          }}
        />
        <FieldError inputId="section-title" error={error} />
        <fieldset className="kind-choice">
          <legend className="field-label">写法</legend>
          <label>
            <input type="radio" name="section-kind" checked={kind === 'entries'} onChange={() => setKind('entries')} />
            条目（时间、单位、要点）
          </label>
          <label>
            <input type="radio" name="section-kind" checked={kind === 'text'} onChange={() => setKind('text')} />
            文字
          </label>
        </fieldset>
        <div className="button-row">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void add()}>
            添加
          </button>
        </div>
      </div>
    </Modal>
  );
}
