import { describe, expect, it } from 'vitest';
import { callsOf, deferred, fakeCore } from '../test/fakeCore';
import { noticeStore } from './notices';
import { LEGACY_STORAGE_KEY, ZOOM_LEVELS, handleZoomKey, zoomStore } from './zoom';

const key = (k: string, mods: Partial<KeyboardEventInit> = { ctrlKey: true }) =>
  new KeyboardEvent('keydown', { key: k, cancelable: true, ...mods });

describe('zoom', () => {
  it('steps through the levels, stops at the ends, applies, keeps in the settings and says the level', async () => {
    fakeCore({ save_zoom: () => null });
    const { step, reset } = zoomStore.getState();
    step(1);
    step(1);
    expect(zoomStore.getState().level).toBe(1.25);
    expect(document.documentElement.style.zoom).toBe('1.25');
    expect(callsOf('save_zoom')).toEqual([{ percent: 110 }, { percent: 125 }]);
    expect(noticeStore.getState().spoken?.text).toBe('缩放 125%');
    for (let i = 0; i < ZOOM_LEVELS.length + 2; i++) step(1);
    expect(zoomStore.getState().level).toBe(3);
    reset();
    expect(document.documentElement.style.zoom).toBe('');
    for (let i = 0; i < ZOOM_LEVELS.length + 2; i++) step(-1);
    expect(zoomStore.getState().level).toBe(0.5);
    // Every level the page sends is one of the core's steps, in percent.
    expect(new Set(callsOf('save_zoom').map((a) => a.percent))).toEqual(
      new Set([50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300]),
    );
    // The page's own storage is no longer written.
    expect(localStorage.getItem(LEGACY_STORAGE_KEY)).toBeNull();
  });

  it('keeps the chosen level for this run when the settings refuse it', () => {
    fakeCore({
      save_zoom: () => {
        throw '数据库错误: readonly';
      },
    });
    zoomStore.getState().step(1);
    expect(zoomStore.getState().level).toBe(1.1);
    expect(document.documentElement.style.zoom).toBe('1.1');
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
    fakeCore({ save_zoom: () => null });
    if (k === '0') zoomStore.setState({ level: 2 });
    else zoomStore.setState({ level: 1 });
    const before = zoomStore.getState().level;
    const event = key(k, mods);
    expect(handleZoomKey(event)).toBe(level !== null);
    expect(event.defaultPrevented).toBe(level !== null);
    expect(zoomStore.getState().level).toBe(level ?? before);
  });

  // kept: what get_zoom answers ('fails': it rejects); legacy: the page's own stored text.
  it.each([
    ['a kept level', 150, null, 1.5, [], null],
    ['a kept level over the old one', 80, '1.5', 0.8, [], null],
    ['the old level brought over', null, '1.5', 1.5, [{ percent: 150 }], null],
    ['an old text that is no level', null, '7', 1, [], '7'],
    ['nothing kept', null, null, 1, [], null],
    ['a kept percent that is no level', 130, null, 1, [], null],
    ['the old level while the settings cannot be read', 'fails', '1.25', 1.25, [], '1.25'],
  ])('starts with %s', async (_label, kept, legacy, level, saved, legacyAfter) => {
    if (legacy !== null) localStorage.setItem(LEGACY_STORAGE_KEY, legacy);
    fakeCore({
      get_zoom: () => {
        if (kept === 'fails') throw '数据库错误: locked';
        return kept;
      },
      save_zoom: () => null,
    });
    await zoomStore.getState().load();
    expect(zoomStore.getState().level).toBe(level);
    expect(document.documentElement.style.zoom).toBe(level === 1 ? '' : String(level));
    expect(callsOf('save_zoom')).toEqual(saved);
    expect(localStorage.getItem(LEGACY_STORAGE_KEY)).toBe(legacyAfter);
    // Starting says nothing.
    expect(noticeStore.getState().spoken).toBeFalsy();
  });

  it('a level chosen before the kept one arrives stays', async () => {
    const answer = deferred<unknown>();
    fakeCore({ get_zoom: () => answer.promise, save_zoom: () => null });
    const loading = zoomStore.getState().load();
    zoomStore.getState().step(-1);
    answer.resolve(200);
    await loading;
    expect(zoomStore.getState().level).toBe(0.9);
    expect(callsOf('save_zoom')).toEqual([{ percent: 90 }]);
  });
});
