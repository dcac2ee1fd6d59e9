import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLEAR_AFTER_MS, NOT_CLEARED, copySecret } from './clipboard';
import { noticeStore } from './notices';

let clipboard = '';
let readable = true;

beforeEach(() => {
  vi.useFakeTimers();
  clipboard = '';
  readable = true;
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: async (text: string) => {
        clipboard = text;
      },
      readText: async () => {
        if (!readable) throw new Error('not allowed');
        return clipboard;
      },
    },
  });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('copySecret', () => {
  it('clears the value after 30 s when it is still on the clipboard', async () => {
    await copySecret('002X');
    expect(clipboard).toBe('002X');
    await vi.advanceTimersByTimeAsync(CLEAR_AFTER_MS - 1);
    expect(clipboard).toBe('002X');
    await vi.advanceTimersByTimeAsync(1);
    expect(clipboard).toBe('');
  });

  it('leaves whatever was copied afterwards', async () => {
    await copySecret('002X');
    clipboard = 'something else';
    await vi.advanceTimersByTimeAsync(CLEAR_AFTER_MS);
    expect(clipboard).toBe('something else');
  });

  it('clears when the clipboard cannot be read back', async () => {
    readable = false;
    await copySecret('002X');
    await vi.advanceTimersByTimeAsync(CLEAR_AFTER_MS);
    expect(clipboard).toBe('');
  });

  it('a second copy restarts the wait', async () => {
    await copySecret('A');
    await vi.advanceTimersByTimeAsync(CLEAR_AFTER_MS - 5);
    await copySecret('B');
    await vi.advanceTimersByTimeAsync(10);
    expect(clipboard).toBe('B');
    await vi.advanceTimersByTimeAsync(CLEAR_AFTER_MS);
    expect(clipboard).toBe('');
  });

  it('tells the person when the clipboard refuses to be cleared', async () => {
    await copySecret('002X');
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { readText: async () => '002X', writeText: () => Promise.reject(new Error('no gesture')) },
    });
    await vi.advanceTimersByTimeAsync(CLEAR_AFTER_MS);
    // The copy's own notice has gone by then; the reminder stays.
    expect(noticeStore.getState().notices.map((n) => [n.kind, n.text])).toEqual([['reminder', NOT_CLEARED]]);
  });

  it('says so when the copy is refused', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: () => Promise.reject(new Error('denied')) },
    });
    await copySecret('002X');
    expect(noticeStore.getState().notices).toMatchObject([{ kind: 'failure', text: '复制失败: denied' }]);
  });
});
