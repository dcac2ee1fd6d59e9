import { useEffect, useRef, type ReactNode } from 'react';

export const APP_NAME = 'Zennick';

/** The window title while a view is shown: "证件管理 — Zennick". */
export function windowTitle(view: string): string {
  return `${view} — ${APP_NAME}`;
}

/** The heading a view hands the focus to when nothing else should have it. */
export const VIEW_HEADING = '[data-view-heading]';

/**
 * The one h1 of a view. When the view opens, the heading takes the focus, so keyboard and
 * screen-reader users start at the top of what they just opened instead of the page body, and
 * the window title names the view. While a dialog is open it keeps the focus; when it closes and
 * what opened it is gone, the dialog hands the focus to this heading (see Modal).
 */
export function ViewHeading({
  title,
  className,
  children,
}: {
  /** Names the view in the window title. */
  title: string;
  className?: string;
  children: ReactNode;
}) {
  const heading = useRef<HTMLHeadingElement>(null);

  useEffect(() => {
    document.title = windowTitle(title);
  }, [title]);

  useEffect(() => {
    if (!document.querySelector('[aria-modal="true"]')) heading.current?.focus();
  }, []);

  return (
    <h1 ref={heading} className={className} tabIndex={-1} data-view-heading="">
      {children}
    </h1>
  );
}
