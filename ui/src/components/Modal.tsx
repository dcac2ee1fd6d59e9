import { useRef, type ReactNode } from 'react';

interface ModalProps {
  /** Called for a click on the overlay itself; omitted when such a click does nothing. */
  onOverlayClick?: () => void;
  children: ReactNode;
}

/** The dimmed, blurred layer behind a dialog. */
export function Modal({ onOverlayClick, children }: ModalProps) {
  // A click counts only when it both starts and ends on the overlay, so selecting
  // text inside the dialog and releasing outside does not close it.
  const pressedOnOverlay = useRef(false);
  return (
    <div
      className="modal-overlay"
      data-testid="modal-overlay"
      onMouseDown={(e) => {
        pressedOnOverlay.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        const fromOverlay = e.target === e.currentTarget && pressedOnOverlay.current;
        pressedOnOverlay.current = false;
        if (fromOverlay) onOverlayClick?.();
      }}
    >
      {children}
    </div>
  );
}
