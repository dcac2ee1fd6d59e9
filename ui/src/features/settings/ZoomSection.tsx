import { ZOOM_LEVELS, zoomPercent, zoomStore } from '../../lib/zoom';

/** Settings → "显示": the page zoom, also on Ctrl+= / Ctrl+- / Ctrl+0. */
export function ZoomSection() {
  const level = zoomStore((s) => s.level);
  const { step, reset } = zoomStore.getState();
  return (
    <section className="settings-card" aria-labelledby="zoom-heading">
      <h2 className="settings-heading" id="zoom-heading">
        显示
      </h2>
      <div className="zoom-row" role="group" aria-label="缩放">
        <span className="account-label">缩放</span>
        <button
          type="button"
          className="btn-secondary btn-small"
          disabled={level === ZOOM_LEVELS[0]}
          onClick={() => step(-1)}
        >
          缩小
        </button>
        <output className="zoom-level" data-testid="zoom-level">
          {zoomPercent(level)}
        </output>
        <button
          type="button"
          className="btn-secondary btn-small"
          disabled={level === ZOOM_LEVELS[ZOOM_LEVELS.length - 1]}
          onClick={() => step(1)}
        >
          放大
        </button>
        <button type="button" className="btn-secondary btn-small" disabled={level === 1} onClick={reset}>
          恢复 100%
        </button>
      </div>
      <p className="backup-note zoom-note">快捷键：Ctrl+= 放大，Ctrl+- 缩小，Ctrl+0 恢复</p>
    </section>
  );
}
