import { Modal } from './Modal';

interface ConfirmDialogProps {
  title: string;
  text: string;
  /** The safe choice, focused first; also what Escape and a click outside do. */
  keepLabel: string;
  onKeep(): void;
  /** The choice that goes on; absent for a dialog that only explains. */
  actLabel?: string;
  onAct?(): void;
  /** The choice drops something (shown as a danger button). */
  danger?: boolean;
}

/** A short question over a dialog, rendered beside it (not inside), with one or two choices. */
export function ConfirmDialog({ title, text, keepLabel, onKeep, actLabel, onAct, danger }: ConfirmDialogProps) {
  return (
    <Modal onOverlayClick={onKeep} onEscape={onKeep}>
      <div
        className="dialog discard-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        aria-describedby="confirm-text"
      >
        <div className="dialog-body">
          <h2 className="dialog-title" id="confirm-title">
            {title}
          </h2>
          <p className="discard-text" id="confirm-text">
            {text}
          </p>
        </div>
        <div className="dialog-footer">
          <button
            type="button"
            className={actLabel ? 'btn-secondary' : 'btn-primary'}
            autoFocus
            onClick={onKeep}
          >
            {keepLabel}
          </button>
          {actLabel && onAct && (
            <button type="button" className={danger ? 'btn-danger' : 'btn-primary'} onClick={onAct}>
              {actLabel}
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}
