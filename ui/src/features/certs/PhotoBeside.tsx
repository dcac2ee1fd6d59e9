import { useEffect, useState } from 'react';
import { ZoomIn, ZoomOut } from '../../lib/icons';

const ZOOMS = [1, 1.5, 2, 3];

/**
 * The recognised photo beside the proposals, to check them against it: fitted to the panel,
 * zoomable in steps, and pannable by scrolling while zoomed.
 */
export function PhotoBeside({ bytes }: { bytes: number[] }) {
  const [url, setUrl] = useState<string | null>(null);
  const [zoom, setZoom] = useState(0);
  useEffect(() => {
    const made = URL.createObjectURL(new Blob([new Uint8Array(bytes)]));
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [bytes]);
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
      <div className="photo-beside-view" tabIndex={0} aria-label="照片，放大后可滚动查看">
        {url && (
          <img src={url} alt="识别的证件照片" style={{ width: `${ZOOMS[zoom] * 100}%` }} />
        )}
      </div>
    </div>
  );
}
