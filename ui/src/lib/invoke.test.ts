import { afterEach, describe, expect, it, vi } from 'vitest';

// The test set-up replaces invokeCommand everywhere; this file tests the real one.
const { invokeCommand, CoreError, errorText } = await vi.importActual<typeof import('./invoke')>('./invoke');

afterEach(() => {
  delete window.__zennick;
});

describe('invokeCommand', () => {
  it('passes the command and an empty argument object by default', async () => {
    const invoke = vi.fn().mockResolvedValue({ ok: 1 });
    window.__zennick = { invoke };
    await expect(invokeCommand('list_cert_types')).resolves.toEqual({ ok: 1 });
    expect(invoke).toHaveBeenCalledWith('list_cert_types', {});
    await invokeCommand('delete_cert', { id: 'x' });
    expect(invoke).toHaveBeenLastCalledWith('delete_cert', { id: 'x' });
  });

  it.each([
    ['a plain string', '授权错误: 验证码错误'],
    ['an Error', new Error('授权错误: 验证码错误')],
  ])('rejects with the plain text when the bridge rejects with %s', async (_label, reason) => {
    window.__zennick = { invoke: vi.fn().mockRejectedValue(reason) };
    await expect(invokeCommand('login', {})).rejects.toBe('授权错误: 验证码错误');
  });

  it('rejects when no bridge is present', async () => {
    await expect(invokeCommand('get_local_user')).rejects.toBeTypeOf('string');
  });
});

describe('invokeCommand with kinds', () => {
  it('prefers request and keeps the kind of a refusal beside its text', async () => {
    const request = vi.fn().mockRejectedValue({ kind: 'offline', message: '授权错误: 无法连接授权服务: x' });
    const invoke = vi.fn();
    window.__zennick = { invoke, request };
    const refused = await invokeCommand('login', {}).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(CoreError);
    expect(refused).toMatchObject({ kind: 'offline', message: '授权错误: 无法连接授权服务: x' });
    expect(errorText(refused)).toBe('授权错误: 无法连接授权服务: x');
    expect(String(refused)).toBe('授权错误: 无法连接授权服务: x');
    expect(invoke).not.toHaveBeenCalled();

    request.mockRejectedValue({ kind: null, message: 'command x not found' });
    await expect(invokeCommand('x', {})).rejects.toMatchObject({ kind: null, message: 'command x not found' });
  });
});
