import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { Modal } from '../../components/Modal';
import type { ImagePoint } from '../../lib/types';

export const CORNER_NAMES = ['左上角', '右上角', '右下角', '左下角'];
const FRAME: ImagePoint[] = [
  { x: 0, y: 0 },
  { x: 1, y: 0 },
  { x: 1, y: 1 },
  { x: 0, y: 1 },
];
/** Arrow keys move a corner by this share of the picture; with Shift, five times as far. */
const KEY_STEP = 0.002;
/** The magnifier shows the picture this many times larger around the corner being moved. */
const ZOOM = 3;
const LENS = 120;

const clamp = (v: number) => Math.min(1, Math.max(0, v));

interface CornerEditorProps {
  /** The original picture (data URL). */
  src: string;
  corners: ImagePoint[] | null;
  rotation: number;
  busy: boolean;
  onSave(corners: ImagePoint[], rotation: number): void;
  onCancel(): void;
}

/**
 * The document's four corners set on the original picture: each a handle to drag (a magnifier
 * shows the picture around it while it moves) or to move with the arrow keys, and a quarter
 * turn for the scan. Saving has the scan made again from the original.
 */
export function CornerEditor({ src, corners, rotation, busy, onSave, onCancel }: CornerEditorProps) {
  const [points, setPoints] = useState<ImagePoint[]>(corners ?? FRAME);
  const [turn, setTurn] = useState(rotation);
  const [dragging, setDragging] = useState<number | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const image = useRef<HTMLImageElement>(null);

  useEffect(() => {
    const img = image.current;
    if (!img) return;
    const measure = () => setSize({ width: img.clientWidth, height: img.clientHeight });
    measure();
    img.addEventListener('load', measure);
    window.addEventListener('resize', measure);
    return () => {
      img.removeEventListener('load', measure);
      window.removeEventListener('resize', measure);
    };
  }, []);

  function move(index: number, to: ImagePoint) {
    setPoints((old) => old.map((p, i) => (i === index ? { x: clamp(to.x), y: clamp(to.y) } : p)));
  }

  function pointerAt(e: PointerEvent): ImagePoint | null {
    const rect = image.current?.getBoundingClientRect();
    if (!rect || rect.width === 0 || rect.height === 0) return null;
    return { x: (e.clientX - rect.left) / rect.width, y: (e.clientY - rect.top) / rect.height };
  }

  function onKey(index: number, e: KeyboardEvent) {
    const step = e.shiftKey ? KEY_STEP * 5 : KEY_STEP;
    const delta: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const d = delta[e.key];
    if (!d) return;
    e.preventDefault();
    move(index, { x: points[index].x + d[0], y: points[index].y + d[1] });
  }

  const polygon = points.map((p) => `${p.x * size.width},${p.y * size.height}`).join(' ');
  const lensPoint = dragging === null ? null : points[dragging];
  return (
    <Modal onEscape={busy ? () => undefined : onCancel}>
      <div className="dialog corner-dialog" role="dialog" aria-modal="true" aria-labelledby="corner-title" aria-busy={busy}>
        <div className="dialog-header">
          <h2 className="dialog-title" id="corner-title">
            调整边角
          </h2>
        </div>
        <div className="dialog-body">
          <p className="corner-hint">拖动四个角对准证件的边角，或选中一个角后用方向键微调（按住 Shift 移动更多）。</p>
          <div className="corner-stage">
            <img ref={image} src={src} alt="原图" className="corner-image" draggable={false} />
            <svg className="corner-outline" width={size.width} height={size.height} aria-hidden="true">
              <polygon points={polygon} />
            </svg>
            {points.map((p, i) => (
              <button
                key={CORNER_NAMES[i]}
                type="button"
                className="corner-handle"
                aria-label={`${CORNER_NAMES[i]}，横 ${Math.round(p.x * 100)}%，纵 ${Math.round(p.y * 100)}%`}
                data-testid={`corner-${i}`}
                style={{ left: p.x * size.width, top: p.y * size.height }}
                onKeyDown={(e) => onKey(i, e)}
                onPointerDown={(e) => {
                  e.currentTarget.setPointerCapture?.(e.pointerId);
                  setDragging(i);
                }}
                onPointerMove={(e) => {
                  if (dragging !== i) return;
                  const at = pointerAt(e);
                  if (at) move(i, at);
                }}
                onPointerUp={() => setDragging(null)}
                onPointerCancel={() => setDragging(null)}
              />
            ))}
            {lensPoint && (
              <div
                className="corner-lens"
                aria-hidden="true"
                style={{
                  left: lensPoint.x * size.width - LENS / 2,
                  top: lensPoint.y * size.height - LENS - 24,
                  backgroundImage: `url("${src}")`,
                  backgroundSize: `${size.width * ZOOM}px ${size.height * ZOOM}px`,
                  backgroundPosition: `${LENS / 2 - lensPoint.x * size.width * ZOOM}px ${
                    LENS / 2 - lensPoint.y * size.height * ZOOM
                  }px`,
                }}
              />
            )}
          </div>
          <div className="corner-tools">
            <button type="button" className="btn-secondary" onClick={() => setTurn((turn + 90) % 360)}>
              向右旋转 90°
            </button>
            <span className="corner-turn">扫描件旋转 {turn}°</span>
            <button type="button" className="btn-secondary" onClick={() => setPoints(FRAME)}>
              整张照片
            </button>
          </div>
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" disabled={busy} onClick={onCancel}>
            取消
          </button>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => onSave(points, turn)}>
            {busy ? '生成中…' : '保存'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
