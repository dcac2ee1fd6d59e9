import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { Modal } from '../../components/Modal';
import type { CropBox } from './resumeStore';

/** A résumé photo is a portrait: width to height 3:4. */
const RATIO = 3 / 4;
/** The smallest box, as a share of the largest one that fits. */
const MIN_SHARE = 0.2;

/** The largest 3:4 box inside a picture of this size, in the middle. */
export function largestBox(width: number, height: number): CropBox {
  const w = Math.min(width, height * RATIO);
  const h = w / RATIO;
  return { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h };
}

/** The box of `share` of the largest size, centred where `box` was centred, kept in the picture. */
export function resized(box: CropBox, share: number, width: number, height: number): CropBox {
  const largest = largestBox(width, height);
  const w = largest.width * Math.max(MIN_SHARE, Math.min(1, share));
  const h = w / RATIO;
  return within({ x: box.x + box.width / 2 - w / 2, y: box.y + box.height / 2 - h / 2, width: w, height: h }, width, height);
}

/** The box moved back inside the picture. */
export function within(box: CropBox, width: number, height: number): CropBox {
  return {
    ...box,
    x: Math.max(0, Math.min(box.x, width - box.width)),
    y: Math.max(0, Math.min(box.y, height - box.height)),
  };
}

/** Whole pixels for the core. */
function rounded(box: CropBox): CropBox {
  return {
    x: Math.round(box.x),
    y: Math.round(box.y),
    width: Math.round(box.width),
    height: Math.round(box.height),
  };
}

/**
 * Chooses the 3:4 part of a photo the résumé shows: the box is moved by dragging or with the arrow
 * keys, and sized with the slider. Nothing is stored until 使用此照片.
 */
export function PhotoCropDialog({
  file,
  onUse,
  onClose,
}: {
  file: Blob;
  onUse(crop: CropBox): Promise<void>;
  onClose(): void;
}) {
  const [url, setUrl] = useState<string | null>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const [box, setBox] = useState<CropBox | null>(null);
  const [share, setShare] = useState(1);
  const [busy, setBusy] = useState(false);
  const [unreadable, setUnreadable] = useState(false);
  const image = useRef<HTMLImageElement>(null);
  const drag = useRef<{ x: number; y: number; box: CropBox } | null>(null);

  useEffect(() => {
    const made = URL.createObjectURL(file);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [file]);

  function loaded() {
    const img = image.current;
    if (!img || img.naturalWidth === 0) return;
    const natural = { width: img.naturalWidth, height: img.naturalHeight };
    setSize(natural);
    setBox(largestBox(natural.width, natural.height));
  }

  // Pixels of the picture per pixel on the screen.
  const scale = () => (size && image.current ? size.width / (image.current.clientWidth || size.width) : 1);

  function moveBy(dx: number, dy: number, from: CropBox) {
    if (!size) return;
    setBox(within({ ...from, x: from.x + dx, y: from.y + dy }, size.width, size.height));
  }

  function onPointerDown(e: PointerEvent<HTMLDivElement>) {
    if (!box) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { x: e.clientX, y: e.clientY, box };
  }

  function onPointerMove(e: PointerEvent<HTMLDivElement>) {
    const start = drag.current;
    if (!start) return;
    const k = scale();
    moveBy((e.clientX - start.x) * k, (e.clientY - start.y) * k, start.box);
  }

  function onKeyDown(e: KeyboardEvent<HTMLDivElement>) {
    if (!box || !size) return;
    const step = (e.shiftKey ? 0.1 : 0.02) * Math.max(size.width, size.height);
    const moves: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const d = moves[e.key];
    if (!d) return;
    e.preventDefault();
    moveBy(d[0], d[1], box);
  }

  async function use() {
    if (!box || busy) return;
    setBusy(true);
    try {
      await onUse(rounded(box));
      onClose();
    } catch {
      setBusy(false); // Reported by the store; the person may choose another part or photo.
    }
  }

  const frame =
    box && size
      ? {
          left: `${(box.x / size.width) * 100}%`,
          top: `${(box.y / size.height) * 100}%`,
          width: `${(box.width / size.width) * 100}%`,
          height: `${(box.height / size.height) * 100}%`,
        }
      : undefined;

  return (
    <Modal onOverlayClick={busy ? undefined : onClose} onEscape={busy ? () => undefined : onClose}>
      <div className="dialog crop-dialog" role="dialog" aria-modal="true" aria-labelledby="crop-title">
        <div className="dialog-header">
          <h2 className="dialog-title" id="crop-title">
            裁剪照片
          </h2>
        </div>
        <div className="dialog-body">
          <p className="crop-hint" id="crop-hint">
            拖动方框或用方向键选择照片中要用的部分（3:4 竖版）。
          </p>
          {unreadable ? (
            <p className="field-error">无法读取此图片，请选择 PNG、JPEG 或 WebP 照片。</p>
          ) : (
            <div className="crop-stage">
              {url && (
                <img
                  ref={image}
                  src={url}
                  alt="所选照片"
                  className="crop-image"
                  draggable={false}
                  onLoad={loaded}
                  onError={() => setUnreadable(true)}
                />
              )}
              {frame && (
                <div
                  className="crop-box"
                  style={frame}
                  role="group"
                  tabIndex={0}
                  aria-label="裁剪框"
                  aria-describedby="crop-hint"
                  data-testid="crop-box"
                  onPointerDown={onPointerDown}
                  onPointerMove={onPointerMove}
                  onPointerUp={() => {
                    drag.current = null;
                  }}
                  onKeyDown={onKeyDown}
                />
              )}
            </div>
          )}
          <label className="crop-size">
            <span className="field-label">大小</span>
            <input
              type="range"
              min={MIN_SHARE * 100}
              max={100}
              value={Math.round(share * 100)}
              disabled={!box}
              onChange={(e) => {
                const next = Number(e.target.value) / 100;
                setShare(next);
                if (box && size) setBox(resized(box, next, size.width, size.height));
              }}
            />
          </label>
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" disabled={busy} onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn-primary" disabled={!box || busy} onClick={() => void use()}>
            使用此照片
          </button>
        </div>
      </div>
    </Modal>
  );
}
