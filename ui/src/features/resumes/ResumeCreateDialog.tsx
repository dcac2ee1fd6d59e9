import { Modal } from '../../components/Modal';

interface ResumeCreateDialogProps {
  title: string;
  onTitleChange: (title: string) => void;
  onCreate: () => void;
  onClose: () => void;
}

export function ResumeCreateDialog({ title, onTitleChange, onCreate, onClose }: ResumeCreateDialogProps) {
  return (
    <Modal onOverlayClick={onClose} onEscape={onClose}>
      <div className="create-box" role="dialog" aria-modal="true">
        <h2 className="create-title">新建简历</h2>
        <input
          className="text-input"
          type="text"
          placeholder="简历标题"
          autoFocus
          value={title}
          onChange={(e) => onTitleChange(e.target.value)}
          onKeyDown={(e) => {
            // Enter that confirms an input-method composition is not a request to create.
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              onCreate();
            }
          }}
        />
        <div className="button-row">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn-primary" onClick={onCreate}>
            创建
          </button>
        </div>
      </div>
    </Modal>
  );
}
