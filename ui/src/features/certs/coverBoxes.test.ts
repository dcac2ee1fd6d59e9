import { describe, expect, it } from 'vitest';
import { boxAfterKey, boxFromDrag, isBox, KEY_STEP, MIN_SIDE, redactionsFor, type CoverBox } from './coverBoxes';
import { customSizeProblem, defaultPreset, sizeRequest } from './copySize';

const box = (x: number, y: number, width: number, height: number): CoverBox => ({ x, y, width, height });

function expectBox(got: CoverBox | 'remove' | null, want: CoverBox) {
  expect(got).not.toBeNull();
  expect(got).not.toBe('remove');
  const b = got as CoverBox;
  for (const k of ['x', 'y', 'width', 'height'] as const) expect(b[k]).toBeCloseTo(want[k], 9);
}

describe('drawing a cover box', () => {
  it.each([
    ['top-left to bottom-right', { x: 0.1, y: 0.2 }, { x: 0.4, y: 0.5 }, box(0.1, 0.2, 0.3, 0.3)],
    ['bottom-right to top-left', { x: 0.4, y: 0.5 }, { x: 0.1, y: 0.2 }, box(0.1, 0.2, 0.3, 0.3)],
    ['dragged past the left and bottom edges', { x: 0.3, y: 0.6 }, { x: -0.5, y: 1.7 }, box(0, 0.6, 0.3, 0.4)],
    ['dragged past the right and top edges', { x: 0.7, y: 0.2 }, { x: 1.2, y: -0.1 }, box(0.7, 0, 0.3, 0.2)],
  ])('%s', (_, from, to, want) => {
    expectBox(boxFromDrag(from, to), want);
  });

  it('drops a click or a sliver, keeps anything of the minimum size', () => {
    expect(isBox(boxFromDrag({ x: 0.5, y: 0.5 }, { x: 0.5, y: 0.5 }))).toBe(false);
    expect(isBox(box(0.1, 0.1, 0.5, MIN_SIDE / 2))).toBe(false);
    expect(isBox(box(0.1, 0.1, MIN_SIDE, MIN_SIDE))).toBe(true);
  });
});

describe('a focused box and the keyboard', () => {
  const inner = box(0.4, 0.4, 0.2, 0.1);
  it.each([
    ['ArrowRight', false, inner, box(0.4 + KEY_STEP, 0.4, 0.2, 0.1)],
    ['ArrowUp', false, inner, box(0.4, 0.4 - KEY_STEP, 0.2, 0.1)],
    // Moving stops at the edge without shrinking the box.
    ['ArrowLeft', false, box(0.005, 0.4, 0.2, 0.1), box(0, 0.4, 0.2, 0.1)],
    ['ArrowDown', false, box(0.4, 0.895, 0.2, 0.1), box(0.4, 0.9, 0.2, 0.1)],
    // Shift resizes from the right and bottom edges, never past the scan nor below the minimum.
    ['ArrowRight', true, inner, box(0.4, 0.4, 0.2 + KEY_STEP, 0.1)],
    ['ArrowUp', true, inner, box(0.4, 0.4, 0.2, 0.1 - KEY_STEP)],
    ['ArrowRight', true, box(0.8, 0.4, 0.195, 0.1), box(0.8, 0.4, 0.2, 0.1)],
    ['ArrowLeft', true, box(0.4, 0.4, MIN_SIDE, 0.1), box(0.4, 0.4, MIN_SIDE, 0.1)],
  ])('%s (Shift: %s)', (key, shift, from, want) => {
    expectBox(boxAfterKey(from, key, shift), want);
  });

  it('removes the box on Delete or Backspace and leaves other keys to the page', () => {
    expect(boxAfterKey(inner, 'Delete', false)).toBe('remove');
    expect(boxAfterKey(inner, 'Backspace', false)).toBe('remove');
    expect(boxAfterKey(inner, 'Tab', false)).toBeNull();
    expect(boxAfterKey(inner, 'Escape', false)).toBeNull();
  });
});

describe('the boxes sent with a copy', () => {
  it('go with the chosen pictures only, in their order, each inside its scan', () => {
    const boxes = {
      back: [box(0.5, 0.5, 0.2, 0.2)],
      front: [box(0.1, 0.2, 0.3, 0.1), box(0.2, 0.2, 0.0001, 0.3)],
      unchosen: [box(0, 0, 1, 1)],
      // Sums that float past 1 by a rounding error would be refused by the core.
      edge: [box(0.7000000001, 0.3, 0.3, 0.7000000001)],
    };
    const sent = redactionsFor(boxes, ['front', 'back', 'edge']);
    expect(sent.map((r) => r.imageId)).toEqual(['front', 'back', 'edge']);
    expect(sent[0]).toEqual({ imageId: 'front', x: 0.1, y: 0.2, width: 0.3, height: 0.1 });
    for (const r of sent) {
      expect(r.x + r.width).toBeLessThanOrEqual(1);
      expect(r.y + r.height).toBeLessThanOrEqual(1);
    }
  });
});

describe('the printed size', () => {
  it.each([
    ['居民身份证', 'card'],
    ['社保卡', 'card'],
    ['护照', 'passport'],
    ['毕业证书', 'fit'],
  ])('%s prints at %s unless another is chosen', (typeName, preset) => {
    expect(defaultPreset(typeName)).toBe(preset);
  });

  it.each([
    [100, 70, null],
    [170, 257, null],
    [257, 170, null],
    [9, 70, '至少'],
    [Number.NaN, 70, '请填写'],
    [258, 100, '超出'],
    [171, 171, '超出'],
  ])('custom %s × %s mm: %s', (w, h, problem) => {
    const got = customSizeProblem(w, h);
    if (problem === null) expect(got).toBeNull();
    else expect(got).toContain(problem);
  });

  it('sends the sides with a custom size only', () => {
    expect(sizeRequest('custom', 100, 70)).toEqual({ preset: 'custom', widthMm: 100, heightMm: 70 });
    expect(sizeRequest('passport', 100, 70)).toEqual({ preset: 'passport', widthMm: null, heightMm: null });
  });
});
