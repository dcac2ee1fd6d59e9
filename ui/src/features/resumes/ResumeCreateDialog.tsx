import { useState } from 'react';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { Modal } from '../../components/Modal';

export const TITLE_REQUIRED = '请输入简历标题';

interface ResumeCreateDialogProps {
  title: string;
  onTitleChange: (title: string) => void;
  /** Called with a title that is not blank. */
  onCreate: () => void;
  onClose: () => void;
}

export function ResumeCreateDialog({ title, onTitleChange, onCreate, onClose }: ResumeCreateDialogProps) {
  const [error, setError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();

  function create() {
    if (title.trim() === '') {
      setError(TITLE_REQUIRED);
      focusField('resume-create-title');
      return;
    }
    onCreate();
  }

  return (
    <Modal onOverlayClick={onClose} onEscape={onClose}>
      <div className="create-box" role="dialog" aria-modal="true" aria-labelledby="resume-create-heading">
        <h2 className="create-title" id="resume-create-heading">
          新建简历
        </h2>
        <label className="field-label" htmlFor="resume-create-title">
          简历标题
        </label>
        <input
          id="resume-create-title"
          className="text-input"
          type="text"
          placeholder="简历标题"
          autoFocus
          value={title}
          {...fieldProps('resume-create-title', error)}
          onChange={(e) => {
            onTitleChange(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => {
            // Enter that confirms an input-method composition is not a request to create.
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              create();
            }
          }}
        />
        <FieldError inputId="resume-create-title" error={error} />
        <div className="button-row">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn-primary" onClick={create}>
            创建
          </button>
        </div>
      </div>
    </Modal>
  );
}
