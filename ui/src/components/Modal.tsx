import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { VIEW_HEADING } from './ViewHeading';

interface ModalProps {
  /** Called for a click on the overlay itself; omitted when such a click does nothing. */
  onOverlayClick?: () => void;
  /**
   * Called for the Escape key anywhere in the dialog; without it, Escape does what a click on the
   * overlay does, so every dialog that can be dismissed closes with Escape.
   */
  onEscape?: () => void;
  children: ReactNode;
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * The dimmed, blurred layer behind a dialog. While it is open, Tab and Shift+Tab stay inside it,
 * Escape asks it to close, and when it goes away the focus returns where it was before.
 */
export function Modal({ onOverlayClick, onEscape, children }: ModalProps) {
  // A click counts only when it both starts and ends on the overlay, so selecting
  // text inside the dialog and releasing outside does not close it.
  const pressedOnOverlay = useRef(false);
  const overlay = useRef<HTMLDivElement>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape ?? onOverlayClick;
  // Read on the first render: by the time effects run, an autofocused input inside the dialog
  // already holds the focus.
  const before = useRef<HTMLElement | null | undefined>(undefined);
  if (before.current === undefined) {
    const active = document.activeElement;
    before.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }

  useEffect(() => {
    const previous = before.current;
    const root = overlay.current;
    // A dialog without an autofocused control still takes the focus, so Tab starts inside it.
    if (root && !root.contains(document.activeElement)) {
      const first = root.querySelector<HTMLElement>(FOCUSABLE);
      (first ?? root).focus();
    }
    return () => {
      // Back to what opened the dialog; when that is gone (the dialog's work opened another view)
      // or cannot take the focus, to the heading of the view now shown.
      if (previous && previous.isConnected) previous.focus();
      if (!previous || document.activeElement !== previous) {
        document.querySelector<HTMLElement>(VIEW_HEADING)?.focus();
      }
    };
  }, []);

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    if (e.key === 'Escape' && !e.nativeEvent.isComposing) {
      if (escape.current) {
        e.stopPropagation();
        escape.current();
      }
      return;
    }
    if (e.key !== 'Tab' || !overlay.current) return;
    const items = [...overlay.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
      (el) => el.tabIndex >= 0,
    );
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || !overlay.current.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !overlay.current.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  }

  return (
    <div
      ref={overlay}
      className="modal-overlay"
      data-testid="modal-overlay"
      tabIndex={-1}
      onKeyDown={onKeyDown}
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
