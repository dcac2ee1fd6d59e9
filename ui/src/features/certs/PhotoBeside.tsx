import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ZoomIn, ZoomOut } from '../../lib/icons';
import type { PixelBox } from '../../lib/types';

const ZOOMS = [1, 1.5, 2, 3];

/** Share of the view's width a highlighted line may take once zoomed to it. */
const ZOOM_TO_FILL = 0.8;

/**
 * The zoom step that shows a line of `share` of the photo's width large (at most ZOOM_TO_FILL of
 * the view) without zooming out of what the person chose.
 */
export function zoomFor(share: number, current: number): number {
  let step = 0;
  for (let i = 0; i < ZOOMS.length; i++) {
    if (share * ZOOMS[i] <= ZOOM_TO_FILL) step = i;
  }
  return Math.max(step, current);
}

/** A box as shares of the picture's size, in percent, for placing it over the picture. */
function placed(box: PixelBox, width: number, height: number) {
  const pct = (part: number, whole: number) => `${(Math.min(Math.max(part / whole, 0), 1) * 100).toFixed(3)}%`;
  return {
    left: pct(box.left, width),
    top: pct(box.top, height),
    width: pct(box.width, width),
    height: pct(box.height, height),
  };
}

interface PhotoBesideProps {
  bytes: number[];
  /** The picture's size as shown, which `highlight` refers to; 0 when unknown. */
  width: number;
  height: number;
  /** Where the focused field's proposal was read, or null. */
  highlight: PixelBox | null;
  /** What is highlighted, for readers: the field's name. */
  highlightLabel?: string;
  /** Changes whenever a field is focused again: the highlighted line is brought back into view. */
  focusCount?: number;
}

/**
 * The recognised photo beside the proposals, to check them against it: fitted to the panel,
 * zoomable in steps, and pannable by scrolling while zoomed. The line a focused proposal was
 * read from is outlined, zoomed in on and scrolled into the middle of the view.
 */
export function PhotoBeside({
  bytes,
  width,
  height,
  highlight,
  highlightLabel,
  focusCount = 0,
}: PhotoBesideProps) {
  const [url, setUrl] = useState<string | null>(null);
  const [zoom, setZoom] = useState(0);
  const view = useRef<HTMLDivElement>(null);
  const mark = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const made = URL.createObjectURL(new Blob([new Uint8Array(bytes)]));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [bytes]);

  const shown = highlight && width > 0 && height > 0 ? highlight : null;
  const key = shown ? `${shown.left},${shown.top},${shown.width},${shown.height}` : '';
  // A newly highlighted line: zoom so it reads well.
  useEffect(() => {
    if (!shown) return;
    setZoom((current) => zoomFor(shown.width / width, current));
    // Only when the line changes, not when the person zooms afterwards.
  }, [key]);
  // Then bring it to the middle of the view (after the zoom has been laid out), again when the
  // field is focused anew, and whenever the view changes size (the window was resized).
  useLayoutEffect(() => {
    const frame = view.current;
    if (!frame || !shown) return;
    const centre = () => {
      const box = mark.current;
      if (!box) return;
      frame.scrollLeft = box.offsetLeft + box.offsetWidth / 2 - frame.clientWidth / 2;
      frame.scrollTop = box.offsetTop + box.offsetHeight / 2 - frame.clientHeight / 2;
    };
    centre();
    if (typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(centre);
    watch.observe(frame);
    return () => watch.disconnect();
  }, [key, zoom, shown, focusCount]);

  return (
    <div className="photo-beside" data-testid="photo-beside">
      <div className="photo-beside-tools">
        <span className="field-label">识别的照片</span>
        <button
          type="button"
          className="icon-button"
          aria-label="缩小"
          disabled={zoom === 0}
          onClick={() => setZoom(zoom - 1)}
        >
          <ZoomOut size={16} />
        </button>
        <span className="photo-zoom">{`${Math.round(ZOOMS[zoom] * 100)}%`}</span>
        <button
          type="button"
          className="icon-button"
          aria-label="放大"
          disabled={zoom === ZOOMS.length - 1}
          onClick={() => setZoom(zoom + 1)}
        >
          <ZoomIn size={16} />
        </button>
      </div>
      <div
        ref={view}
        className="photo-beside-view"
        tabIndex={0}
        aria-label="照片，放大后可滚动查看"
      >
        <div
          className="photo-beside-canvas"
          style={{
            width: `${ZOOMS[zoom] * 100}%`,
            // Laid out at its final size before the picture has loaded, so scrolling to a box works.
            aspectRatio: width > 0 && height > 0 ? `${width} / ${height}` : undefined,
          }}
        >
          {url && <img src={url} alt="识别的证件照片" />}
          {shown && (
            <div
              ref={mark}
              className="photo-highlight"
              data-testid="photo-highlight"
              role="img"
              aria-label={highlightLabel ? `${highlightLabel}的识别位置` : '识别位置'}
              style={placed(shown, width, height)}
            />
          )}
        </div>
      </div>
    </div>
  );
}
