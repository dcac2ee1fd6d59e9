import { useRef, useState, type ReactNode } from 'react';
import { AskDialog } from './AskDialog';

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
    <AskDialog
      title={DISCARD_QUESTION}
      text="关闭后，这里填写和识别的内容都不会保存。"
      keepLabel="继续编辑"
      onKeep={onKeep}
      actLabel="放弃更改"
      onAct={onDiscard}
      danger
    />
  );
}
