import { useEffect, useState, type FocusEvent } from 'react';
import { CircleAlert, CircleCheck, Clock, X } from '../lib/icons';
import { noticeStore, type Notice, type NoticeKind } from '../lib/notices';

const ICONS: Record<NoticeKind, typeof CircleAlert> = {
  failure: CircleAlert,
  success: CircleCheck,
  reminder: Clock,
};

/**
 * The one place notices appear: a column in the bottom right corner of the window, clear of the
 * page headers (at the top centre, above the dialog, while one is open). The column holds two
 * live regions that are always there, so screen readers announce what is put into them: failures
 * go into the assertive one (role alert, read out at once), successes, reminders and lines from
 * announce() into the polite one (role status). Nothing here takes focus or blocks the screen
 * behind it; a success stays while the pointer is over it or the focus in it.
 */
export function Notices() {
  const notices = noticeStore((s) => s.notices);
  const spoken = noticeStore((s) => s.spoken);
  return (
    <section className="notices" aria-label="通知" data-testid="notices">
      <div className="notice-group" role="status" aria-live="polite" aria-atomic="false">
        {notices
          .filter((n) => n.kind !== 'failure')
          .map((n) => (
            <NoticeItem key={n.id} notice={n} />
          ))}
        {spoken && (
          <span key={spoken.id} className="visually-hidden">
            {spoken.text}
          </span>
        )}
      </div>
      <div className="notice-group" role="alert" aria-live="assertive" aria-atomic="false">
        {notices
          .filter((n) => n.kind === 'failure')
          .map((n) => (
            <NoticeItem key={n.id} notice={n} />
          ))}
      </div>
    </section>
  );
}

function NoticeItem({ notice: n }: { notice: Notice }) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const paused = hovered || focused;

  useEffect(() => {
    const { hold, release } = noticeStore.getState();
    if (paused) hold(n.id);
    else release(n.id);
  }, [paused, n.id]);

  const Icon = ICONS[n.kind];
  return (
    <div
      className={`notice notice-${n.kind}`}
      data-testid="notice"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e: FocusEvent<HTMLDivElement>) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
    >
      <Icon size={16} className="notice-icon" aria-hidden="true" />
      {n.detail !== undefined ? (
        <span className="notice-body">
          <span className="notice-text">{n.text}</span>
          <details className="notice-detail">
            <summary>详情</summary>
            <span className="notice-detail-text">{n.detail}</span>
          </details>
        </span>
      ) : n.actions ? (
        <span className="notice-body">
          <span className="notice-text">{n.text}</span>
          <span className="notice-actions">
            {n.actions.map((a) => (
              <button key={a.label} type="button" className="notice-action" onClick={a.run}>
                {a.label}
              </button>
            ))}
          </span>
        </span>
      ) : (
        <span className="notice-text">{n.text}</span>
      )}
      <button
        type="button"
        className="notice-close"
        aria-label="关闭提示"
        title="关闭提示"
        onClick={() => noticeStore.getState().dismiss(n.id)}
      >
        <X size={14} />
      </button>
    </div>
  );
}
