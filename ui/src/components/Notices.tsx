import { CircleAlert, CircleCheck, Clock, X } from '../lib/icons';
import { noticeStore, type NoticeKind } from '../lib/notices';

const ICONS: Record<NoticeKind, typeof CircleAlert> = {
  failure: CircleAlert,
  success: CircleCheck,
  reminder: Clock,
};

/**
 * The one place notices appear: a column in the bottom right corner of the window, clear of the
 * page headers (at the top centre, above the dialog, while one is open). Failures are alerts
 * (read out at once); successes and reminders are polite status messages. Nothing here takes
 * focus or blocks the screen behind it.
 */
export function Notices() {
  const notices = noticeStore((s) => s.notices);
  const dismiss = noticeStore((s) => s.dismiss);
  return (
    <div className="notices" data-testid="notices">
      {notices.map((n) => {
        const Icon = ICONS[n.kind];
        return (
          <div
            key={n.id}
            className={`notice notice-${n.kind}`}
            role={n.kind === 'failure' ? 'alert' : 'status'}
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
              onClick={() => dismiss(n.id)}
            >
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
