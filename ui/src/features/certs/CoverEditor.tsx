import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import {
  boxAfterKey,
  boxFromDrag,
  centredBox,
  describeBox,
  isBox,
  moveBox,
  type CoverBox,
  type Point,
} from './coverBoxes';

interface CoverEditorProps {
  /** The scan (data URL), or null while it loads. */
  src: string | null;
  /** The picture's name ("正面", "照片 2"). */
  label: string;
  boxes: CoverBox[];
  onChange(boxes: CoverBox[]): void;
}

type Gesture =
  | { kind: 'draw'; from: Point; to: Point }
  | { kind: 'move'; index: number; from: Point; start: CoverBox };

const percent = (v: number) => `${v * 100}%`;

/**
 * Solid boxes drawn on a scan: dragging on the picture draws one, dragging a box moves it; a
 * focused box moves with the arrow keys, grows or shrinks with Shift+arrows and goes with Delete.
 */
export function CoverEditor({ src, label, boxes, onChange }: CoverEditorProps) {
  const image = useRef<HTMLImageElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const editor = useRef<HTMLDivElement>(null);
  const [gesture, setGesture] = useState<Gesture | null>(null);
  // The box to take the focus once it is drawn (its index), or -1 for the add button.
  const [focusNext, setFocusNext] = useState<number | null>(null);

  useEffect(() => {
    if (focusNext === null) return;
    const target =
      focusNext < 0 ? addButton.current : stage.current?.querySelector<HTMLElement>(`[data-box="${focusNext}"]`);
    target?.focus();
    setFocusNext(null);
  }, [focusNext, boxes]);

  function pointAt(e: PointerEvent): Point | null {
    const rect = image.current?.getBoundingClientRect();
    if (!rect || rect.width === 0 || rect.height === 0) return null;
    return { x: (e.clientX - rect.left) / rect.width, y: (e.clientY - rect.top) / rect.height };
  }

  function onStageDown(e: PointerEvent<HTMLDivElement>) {
    if (e.button !== 0 || !src) return;
    const at = pointAt(e);
    if (!at) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const index = Number((e.target as HTMLElement).dataset?.box ?? NaN);
    if (Number.isInteger(index) && boxes[index]) {
      (e.target as HTMLElement).focus();
      setGesture({ kind: 'move', index, from: at, start: boxes[index] });
    } else {
      setGesture({ kind: 'draw', from: at, to: at });
    }
  }

  function onStageMove(e: PointerEvent<HTMLDivElement>) {
    if (!gesture) return;
    const at = pointAt(e);
    if (!at) return;
    if (gesture.kind === 'draw') {
      setGesture({ ...gesture, to: at });
    } else {
      const moved = moveBox(gesture.start, at.x - gesture.from.x, at.y - gesture.from.y);
      onChange(boxes.map((b, i) => (i === gesture.index ? moved : b)));
    }
  }

  function onStageUp(e: PointerEvent<HTMLDivElement>) {
    if (gesture?.kind === 'draw') {
      const at = pointAt(e) ?? gesture.to;
      const drawn = boxFromDrag(gesture.from, at);
      if (isBox(drawn)) {
        onChange([...boxes, drawn]);
        setFocusNext(boxes.length);
      }
    }
    setGesture(null);
  }

  function onBoxKey(index: number, e: KeyboardEvent) {
    const next = boxAfterKey(boxes[index], e.key, e.shiftKey);
    if (next === null) return;
    e.preventDefault();
    if (next === 'remove') {
      onChange(boxes.filter((_, i) => i !== index));
      setFocusNext(boxes.length > 1 ? Math.min(index, boxes.length - 2) : -1);
    } else {
      onChange(boxes.map((b, i) => (i === index ? next : b)));
    }
  }

  const draft = gesture?.kind === 'draw' ? boxFromDrag(gesture.from, gesture.to) : null;
  return (
    <div className="cover-editor" ref={editor}>
      <p className="cover-hint">在扫描件上拖动画出遮盖框；选中一个框后用方向键移动，Shift+方向键调整大小，Delete 删除。</p>
      <div
        ref={stage}
        className="cover-stage"
        data-testid="cover-stage"
        onPointerDown={onStageDown}
        onPointerMove={onStageMove}
        onPointerUp={onStageUp}
        onPointerCancel={() => setGesture(null)}
      >
        {src ? (
          <img
            ref={image}
            src={src}
            alt={`${label}的扫描件`}
            className="cover-image"
            draggable={false}
            // Loaded, the scan is brought into the dialog's view whole.
            onLoad={() => editor.current?.scrollIntoView?.({ block: 'nearest' })}
          />
        ) : (
          <span className="cover-loading">正在载入扫描件…</span>
        )}
        {boxes.map((b, i) => (
          <button
            // Boxes have no identity beyond their place in the list.
            key={i}
            type="button"
            className="cover-box"
            data-box={i}
            data-testid={`cover-box-${i}`}
            aria-label={describeBox(b, i)}
            style={{ left: percent(b.x), top: percent(b.y), width: percent(b.width), height: percent(b.height) }}
            onKeyDown={(e) => onBoxKey(i, e)}
          />
        ))}
        {draft && (
          <div
            className="cover-box cover-draft"
            aria-hidden="true"
            style={{ left: percent(draft.x), top: percent(draft.y), width: percent(draft.width), height: percent(draft.height) }}
          />
        )}
      </div>
      <div className="cover-tools">
        <button
          ref={addButton}
          type="button"
          className="btn-secondary"
          disabled={!src}
          onClick={() => {
            onChange([...boxes, centredBox()]);
            setFocusNext(boxes.length);
          }}
        >
          添加遮盖框
        </button>
        <button
          type="button"
          className="btn-secondary"
          disabled={boxes.length === 0}
          onClick={() => {
            onChange([]);
            setFocusNext(-1);
          }}
        >
          清除此照片的遮盖
        </button>
      </div>
    </div>
  );
}
