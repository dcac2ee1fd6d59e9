import { useRef, useState, type ReactNode } from 'react';
import { Modal } from './Modal';

export const DISCARD_QUESTION = '放弃未保存的更改？';

/**
 * Asks before a dialog holding changes closes. `requestClose` is the one function the dialog
 * calls for every way of closing it (outside click, Escape, ×, 取消): without changes it closes at
 * once, otherwise `confirmation` (rendered beside the dialog, not inside it) asks first.
 * `isDirty` is read at the moment of the request, so it may look at what is typed but not yet
 * committed.
 */
export function useDiscardGuard(
  isDirty: () => boolean,
  close: () => void,
): { requestClose: () => void; confirmation: ReactNode } {
  const [asking, setAsking] = useState(false);
  const dirty = useRef(isDirty);
  dirty.current = isDirty;

  function requestClose() {
    if (dirty.current()) setAsking(true);
    else close();
  }

  const confirmation = asking ? (
    <DiscardConfirmation
      onKeep={() => setAsking(false)}
      onDiscard={() => {
        setAsking(false);
        close();
      }}
    />
  ) : null;
  return { requestClose, confirmation };
}

function DiscardConfirmation({ onKeep, onDiscard }: { onKeep(): void; onDiscard(): void }) {
  return (
    <Modal onOverlayClick={onKeep} onEscape={onKeep}>
      <div
        className="dialog discard-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="discard-title"
        aria-describedby="discard-text"
      >
        <div className="dialog-body">
          <h2 className="dialog-title" id="discard-title">
            {DISCARD_QUESTION}
          </h2>
          <p className="discard-text" id="discard-text">
            关闭后，这里填写和识别的内容都不会保存。
          </p>
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" autoFocus onClick={onKeep}>
            继续编辑
          </button>
          <button type="button" className="btn-danger" onClick={onDiscard}>
            放弃更改
          </button>
        </div>
      </div>
    </Modal>
  );
}
