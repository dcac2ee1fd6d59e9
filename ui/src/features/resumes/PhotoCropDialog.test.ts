import { describe, expect, it } from 'vitest';
import { largestBox, resized, within } from './PhotoCropDialog';

describe('photo crop box', () => {
  it.each([
    ['a landscape photo: full height', 4000, 3000, { x: 875, y: 0, width: 2250, height: 3000 }],
    ['a tall photo: full width', 900, 1600, { x: 0, y: 200, width: 900, height: 1200 }],
    ['exactly 3:4', 300, 400, { x: 0, y: 0, width: 300, height: 400 }],
  ])('starts as the largest 3:4 box in the middle of %s', (_what, w, h, box) => {
    expect(largestBox(w, h)).toEqual(box);
  });

  it('keeps 3:4 and stays inside the picture when sized and moved', () => {
    const half = resized(largestBox(4000, 3000), 0.5, 4000, 3000);
    expect(half).toEqual({ x: 1437.5, y: 750, width: 1125, height: 1500 });
    // Moved past the corner: back at the edges.
    expect(within({ ...half, x: 3900, y: -40 }, 4000, 3000)).toEqual({ ...half, x: 2875, y: 0 });
    // Grown again at the edge: it grows inward.
    expect(resized({ ...half, x: 2875, y: 0 }, 1, 4000, 3000)).toEqual({ x: 1750, y: 0, width: 2250, height: 3000 });
    // Never below the smallest share.
    expect(resized(half, 0, 4000, 3000).width).toBeCloseTo(450);
  });
});
