import { describe, expect, it } from 'vitest';
import { COPIED, copySecret } from './clipboard';
import { noticeStore } from './notices';
import { callsOf, fakeCore } from '../test/fakeCore';

const shown = () => noticeStore.getState().notices.map((n) => [n.kind, n.text]);

describe('copySecret', () => {
  it('hands the value to the shell and says it will be cleared', async () => {
    fakeCore({ copy_sensitive_text: () => null });
    await copySecret('11010519491231002X');
    expect(callsOf('copy_sensitive_text')).toEqual([{ text: '11010519491231002X' }]);
    expect(COPIED).toBe('已复制，30 秒后将从剪贴板清除');
    expect(shown()).toEqual([['success', COPIED]]);

    // Copying again says it once.
    await copySecret('E12345678');
    expect(shown()).toEqual([['success', COPIED]]);
  });

  it.each([
    ['the shell refuses', '复制失败: 剪贴板不可用'],
    ['there is no shell (a plain browser)', 'command bridge unavailable'],
  ])('shows the text when %s, and promises nothing', async (_, error) => {
    fakeCore({
      copy_sensitive_text: () => {
        throw error;
      },
    });
    await expect(copySecret('002X')).resolves.toBeUndefined();
    expect(shown()).toEqual([['failure', error]]);
  });
});
