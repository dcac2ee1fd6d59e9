import { useId } from 'react';
import { Modal } from './Modal';

interface AskDialogProps {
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

/**
 * A short question or explanation over a dialog, rendered beside it (not inside), whose first
 * choice keeps what is there: "放弃未保存的更改？", "还有 N 项识别结果未核对", why a field stays.
 */
export function AskDialog({ title, text, keepLabel, onKeep, actLabel, onAct, danger }: AskDialogProps) {
  const id = useId();
  return (
    <Modal onOverlayClick={onKeep} onEscape={onKeep}>
      <div
        className="dialog discard-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={`${id}-text`}
      >
        <div className="dialog-body">
          <h2 className="dialog-title" id={`${id}-title`}>
            {title}
          </h2>
          <p className="discard-text" id={`${id}-text`}>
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
