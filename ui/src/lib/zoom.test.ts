import { describe, expect, it, vi } from 'vitest';
import { noticeStore } from './notices';
import { STORAGE_KEY, ZOOM_LEVELS, handleZoomKey, zoomStore } from './zoom';

const key = (k: string, mods: Partial<KeyboardEventInit> = { ctrlKey: true }) =>
  new KeyboardEvent('keydown', { key: k, cancelable: true, ...mods });

describe('zoom', () => {
  it('steps through the levels, stops at the ends, applies, remembers and says the level', () => {
    const { step, reset } = zoomStore.getState();
    step(1);
    step(1);
    expect(zoomStore.getState().level).toBe(1.25);
    expect(document.documentElement.style.zoom).toBe('1.25');
    expect(localStorage.getItem(STORAGE_KEY)).toBe('1.25');
    expect(noticeStore.getState().spoken?.text).toBe('缩放 125%');
    for (let i = 0; i < ZOOM_LEVELS.length + 2; i++) step(1);
    expect(zoomStore.getState().level).toBe(3);
    reset();
    expect(document.documentElement.style.zoom).toBe('');
    for (let i = 0; i < ZOOM_LEVELS.length + 2; i++) step(-1);
    expect(zoomStore.getState().level).toBe(0.5);
  });

  it.each([
    ['=', { ctrlKey: true }, 1.1],
    ['+', { ctrlKey: true, shiftKey: true }, 1.1],
    ['-', { ctrlKey: true }, 0.9],
    ['-', { metaKey: true }, 0.9],
    ['0', { ctrlKey: true }, 1],
    ['=', {}, null],
    ['=', { ctrlKey: true, altKey: true }, null],
    ['s', { ctrlKey: true }, null],
  ])('key %s with %j zooms to %s (null: not a zoom key)', (k, mods, level) => {
    if (k === '0') zoomStore.setState({ level: 2 });
    else zoomStore.setState({ level: 1 });
    const before = zoomStore.getState().level;
    const event = key(k, mods);
    expect(handleZoomKey(event)).toBe(level !== null);
    expect(event.defaultPrevented).toBe(level !== null);
    expect(zoomStore.getState().level).toBe(level ?? before);
  });

  it.each([
    ['1.5', 1.5],
    ['7', 1],
    ['junk', 1],
  ])('starts at the remembered level %j as %s', async (remembered, level) => {
    localStorage.setItem(STORAGE_KEY, remembered);
    vi.resetModules();
    const fresh = await import('./zoom');
    expect(fresh.zoomStore.getState().level).toBe(level);
    expect(document.documentElement.style.zoom).toBe(level === 1 ? '' : String(level));
  });
});
