import { useId, type ReactNode } from 'react';
import { Modal } from './Modal';

interface ConfirmDialogProps {
  /** Names the dialog, such as "删除证件". */
  title: string;
  /** What will happen, read out with the name. */
  message: ReactNode;
  /** The button that goes ahead, such as "删除". */
  confirmLabel: string;
  /** The work is under way: going ahead again and cancelling are refused. */
  busy?: boolean;
  onConfirm(): void;
  onCancel(): void;
}

/**
 * The application's own question before something that cannot be undone: an alert dialog named
 * by its title and described by its message. It opens on 取消, so Enter or Space right after it
 * appeared never destroys anything; Escape and a click beside it cancel.
 */
export function ConfirmDialog({ title, message, confirmLabel, busy = false, onConfirm, onCancel }: ConfirmDialogProps) {
  const id = useId();
  const cancel = () => {
    if (!busy) onCancel();
  };
  return (
    <Modal onOverlayClick={cancel} onEscape={cancel}>
      <div
        className="dialog confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={`${id}-message`}
        aria-busy={busy}
      >
        <div className="dialog-header">
          <h2 className="dialog-title" id={`${id}-title`}>
            {title}
          </h2>
        </div>
        <div className="dialog-body" id={`${id}-message`}>
          {message}
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" autoFocus disabled={busy} onClick={cancel}>
            取消
          </button>
          <button type="button" className="btn-danger" disabled={busy} aria-busy={busy} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </Modal>
  );
}
