import { useId } from 'react';
import { Modal } from './Modal';

interface AskDialogProps {
  /** Names the dialog, such as "删除证件“护照”" or "放弃未保存的更改？". */
  title: string;
  /** What will happen, read out with the name. */
  text: string;
  /** The safe choice, focused first; also what Escape and a click outside do. */
  keepLabel: string;
  onKeep(): void;
  /** The choice that goes on; absent for a dialog that only explains. */
  actLabel?: string;
  onAct?(): void;
  /** The choice drops something (shown as a danger button). */
  danger?: boolean;
  /** The chosen work is under way: both choices, Escape and a click outside are refused. */
  busy?: boolean;
}

/**
 * The application's own question, an alert dialog named by its title and described by its text:
 * before something that cannot be undone ("删除证件", "退出登录"), over a dialog holding changes
 * ("放弃未保存的更改？", "还有 N 项识别结果未核对"), or explaining why something stays. It opens on
 * the choice that keeps what is there, so Enter or Space right after it appeared never destroys
 * anything; Escape and a click beside it keep too. It is rendered beside any dialog it asks
 * about, not inside it, and gives the focus back to what opened it when it goes.
 */
export function AskDialog({ title, text, keepLabel, onKeep, actLabel, onAct, danger, busy = false }: AskDialogProps) {
  const id = useId();
  const keep = () => {
    if (!busy) onKeep();
  };
  return (
    <Modal onOverlayClick={keep} onEscape={keep}>
      <div
        className="dialog ask-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={`${id}-text`}
        aria-busy={busy || undefined}
      >
        <div className="dialog-body">
          <h2 className="dialog-title" id={`${id}-title`}>
            {title}
          </h2>
          <p className="ask-text" id={`${id}-text`}>
            {text}
          </p>
        </div>
        <div className="dialog-footer">
          <button
            type="button"
            className={actLabel ? 'btn-secondary' : 'btn-primary'}
            autoFocus
            disabled={busy}
            onClick={keep}
          >
            {keepLabel}
          </button>
          {actLabel && onAct && (
            <button
              type="button"
              className={danger ? 'btn-danger' : 'btn-primary'}
              disabled={busy}
              aria-busy={busy || undefined}
              onClick={onAct}
            >
              {actLabel}
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}
