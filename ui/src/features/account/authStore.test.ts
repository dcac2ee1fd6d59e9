import { describe, expect, it } from 'vitest';
import { callsOf, deferred, fakeCore } from '../../test/fakeCore';
import { noticeStore } from '../../lib/notices';
import { authStore } from './authStore';

const noticeTexts = () => noticeStore.getState().notices.map((n) => [n.kind, n.text]);

const user = { id: 'u1', phone: '13800138000', nickname: '' };

describe('authStore.initAuth', () => {
  it.each([
    ['a stored user', () => user, { user, isLoggedIn: true }],
    ['no user', () => null, { user: null, isLoggedIn: false }],
    [
      'a failing check',
      () => {
        throw '数据库错误: locked';
      },
      { user: null, isLoggedIn: false },
    ],
  ])('with %s finishes initialised and never rejects', async (_label, answer, expected) => {
    fakeCore({ get_local_user: answer });
    await expect(authStore.getState().initAuth()).resolves.toBeUndefined();
    expect(authStore.getState()).toMatchObject({ ...expected, loading: false, initialized: true });
    expect(noticeTexts()).toEqual(_label === 'a failing check' ? [['failure', '数据库错误: locked']] : []);
  });

  it('asks the core once, even when called again', async () => {
    const mock = fakeCore({ get_local_user: () => user });
    await Promise.all([authStore.getState().initAuth(), authStore.getState().initAuth()]);
    await authStore.getState().initAuth();
    expect(mock).toHaveBeenCalledTimes(1);
  });
});

describe('authStore sign-in actions', () => {
  it('requestCode sets loading for its duration and passes the phone', async () => {
    const answer = deferred<null>();
    fakeCore({ request_code: () => answer.promise });
    const running = authStore.getState().requestCode('13800138000');
    expect(authStore.getState().loading).toBe(true);
    answer.resolve(null);
    await running;
    expect(authStore.getState().loading).toBe(false);
    expect(callsOf('request_code')).toEqual([{ phone: '13800138000' }]);
    expect(noticeTexts()).toEqual([['success', '验证码已发送']]);
  });

  it('login records the user', async () => {
    fakeCore({ login: () => user });
    await authStore.getState().login('13800138000', '1234');
    expect(callsOf('login')).toEqual([{ phone: '13800138000', code: '1234' }]);
    expect(authStore.getState()).toMatchObject({ user, isLoggedIn: true, loading: false });
  });

  it.each([
    ['requestCode', () => authStore.getState().requestCode('13800138000')],
    ['login', () => authStore.getState().login('13800138000', '0000')],
  ])('a refused %s rejects with the text and leaves the user as it was', async (_label, action) => {
    fakeCore({
      request_code: () => {
        throw '授权错误: too many requests';
      },
      login: () => {
        throw '授权错误: too many requests';
      },
    });
    await expect(action()).rejects.toBe('授权错误: too many requests');
    expect(authStore.getState()).toMatchObject({ user: null, isLoggedIn: false, loading: false });
    expect(noticeTexts()).toEqual([['failure', '授权错误: too many requests']]);
  });

  it('logout clears the user only after the command succeeds', async () => {
    authStore.setState({ user, isLoggedIn: true });
    fakeCore({
      logout: () => {
        throw '数据库错误: readonly';
      },
    });
    await expect(authStore.getState().logout()).rejects.toBe('数据库错误: readonly');
    expect(authStore.getState()).toMatchObject({ user, isLoggedIn: true });
    expect(noticeTexts()).toEqual([['failure', '数据库错误: readonly']]);

    fakeCore({ logout: () => null });
    await authStore.getState().logout();
    expect(authStore.getState()).toMatchObject({ user: null, isLoggedIn: false });
  });
});
