import type { CopyRedaction } from '../../lib/types';

/** A box covering part of a scan, in fractions of the scan as shown (the core's coordinates). */
export interface CoverBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** A box smaller than this share of the scan on either side is a slip of the mouse, not a box. */
export const MIN_SIDE = 0.01;
/** Arrow keys move or resize a box by this share of the scan; with Shift they resize it. */
export const KEY_STEP = 0.01;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The box spanned by a drag from `from` to `to`, either way round, kept inside the scan. */
export function boxFromDrag(from: Point, to: Point): CoverBox {
  const x1 = clamp01(from.x);
  const y1 = clamp01(from.y);
  const x2 = clamp01(to.x);
  const y2 = clamp01(to.y);
  return { x: Math.min(x1, x2), y: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
}

/** Whether a drawn box is large enough to keep. */
export const isBox = (b: CoverBox) => b.width >= MIN_SIDE && b.height >= MIN_SIDE;

/** The box moved by (dx, dy), stopped at the scan's edges without changing its size. */
export function moveBox(b: CoverBox, dx: number, dy: number): CoverBox {
  return {
    ...b,
    x: Math.min(1 - b.width, Math.max(0, b.x + dx)),
    y: Math.min(1 - b.height, Math.max(0, b.y + dy)),
  };
}

/** The box with its right and bottom edges moved by (dw, dh): never below MIN_SIDE, never past the scan. */
export function resizeBox(b: CoverBox, dw: number, dh: number): CoverBox {
  return {
    ...b,
    width: Math.min(1 - b.x, Math.max(MIN_SIDE, b.width + dw)),
    height: Math.min(1 - b.y, Math.max(MIN_SIDE, b.height + dh)),
  };
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/**
 * What a key does to a focused box: arrows move it, Shift+arrows resize it, Delete or Backspace
 * removes it ('remove'); any other key leaves it to the page (null).
 */
export function boxAfterKey(b: CoverBox, key: string, shift: boolean): CoverBox | 'remove' | null {
  if (key === 'Delete' || key === 'Backspace') return 'remove';
  const d = ARROWS[key];
  if (!d) return null;
  const [dx, dy] = [d[0] * KEY_STEP, d[1] * KEY_STEP];
  return shift ? resizeBox(b, dx, dy) : moveBox(b, dx, dy);
}

/** A new box for the keyboard: a quarter of the scan's width, centred. */
export function centredBox(): CoverBox {
  return { x: 0.375, y: 0.45, width: 0.25, height: 0.1 };
}

/**
 * The boxes drawn on the pictures being exported, as the core takes them: in the pictures'
 * order, each rounded inside the scan (the core refuses a box reaching past an edge).
 */
export function redactionsFor(boxes: Record<string, CoverBox[]>, imageIds: string[]): CopyRedaction[] {
  const round = (v: number) => Math.round(v * 1e6) / 1e6;
  return imageIds.flatMap((imageId) =>
    (boxes[imageId] ?? []).filter(isBox).map((b) => {
      const x = clamp01(round(b.x));
      const y = clamp01(round(b.y));
      return {
        imageId,
        x,
        y,
        width: Math.min(1 - x, round(b.width)),
        height: Math.min(1 - y, round(b.height)),
      };
    }),
  );
}

/** A box's place and size in whole percent, as a screen reader says it. */
export function describeBox(b: CoverBox, index: number): string {
  const pc = (v: number) => Math.round(v * 100);
  return `遮盖框 ${index + 1}，横 ${pc(b.x)}%，纵 ${pc(b.y)}%，宽 ${pc(b.width)}%，高 ${pc(b.height)}%`;
}
