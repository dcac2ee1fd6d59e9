import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { authStore } from './authStore';
import { callsOf, deferred, fakeCore } from '../../test/fakeCore';
import { CODE_ERROR, LoginPage, PHONE_ERROR } from './LoginPage';

const user = { id: 'u1', phone: '13800138000', nickname: '' };
const phoneInput = () => screen.getByPlaceholderText('请输入手机号') as HTMLInputElement;
const codeInput = () => screen.getByPlaceholderText('短信验证码') as HTMLInputElement;
const mainButton = () => screen.getByRole('button', { name: /获取验证码|登录|发送中/ });

async function reachCodeStep() {
  fireEvent.change(phoneInput(), { target: { value: '13800138000' } });
  await act(async () => fireEvent.click(mainButton()));
}

afterEach(() => {
  vi.useRealTimers();
});

describe('LoginPage inputs', () => {
  it.each([
    ['138-0013 8000', '13800138000'],
    ['abc13800138000999', '13800138000'],
    ['+86 (138)', '86138'],
  ])('phone %j is stored as %j', (typed, stored) => {
    render(<LoginPage />);
    fireEvent.change(phoneInput(), { target: { value: typed } });
    expect(phoneInput().value).toBe(stored);
  });

  it('keeps only six digits of the code', async () => {
    fakeCore({ request_code: () => null });
    render(<LoginPage />);
    await reachCodeStep();
    await userEvent.type(codeInput(), '12 a3-45678');
    expect(codeInput().value).toBe('123456');
  });
});

describe('LoginPage requesting a code', () => {
  it.each([
    ['', 0],
    ['1380013800', 0],
    ['13800138000', 1],
  ])('phone %j sends %i request(s)', async (phone, requests) => {
    fakeCore({ request_code: () => null });
    render(<LoginPage />);
    fireEvent.change(phoneInput(), { target: { value: phone } });
    await act(async () => fireEvent.click(mainButton()));
    expect(callsOf('request_code')).toHaveLength(requests);
    expect(screen.queryByPlaceholderText('短信验证码') !== null).toBe(requests === 1);
  });

  it('stays on the phone step when the request is refused', async () => {
    fakeCore({
      request_code: () => {
        throw '授权错误: 发送过于频繁';
      },
    });
    render(<LoginPage />);
    await reachCodeStep();
    expect(screen.queryByPlaceholderText('短信验证码')).not.toBeInTheDocument();
    expect(phoneInput().value).toBe('13800138000');
    // The reason is told at the phone input, which takes the focus again.
    expect(phoneInput()).toHaveAccessibleDescription('授权错误: 发送过于频繁');
    expect(phoneInput()).toHaveAttribute('aria-invalid', 'true');
    expect(phoneInput()).toHaveFocus();
  });

  it('counts down once per second from 60 and then offers 重发', async () => {
    vi.useFakeTimers();
    fakeCore({ request_code: () => null });
    render(<LoginPage />);
    await reachCodeStep();
    const resend = () => screen.getByRole('button', { name: /^(\d+s|重发)$/ });
    expect(resend()).toHaveTextContent('60s');
    expect(resend()).toBeDisabled();
    act(() => vi.advanceTimersByTime(1000));
    expect(resend()).toHaveTextContent('59s');
    for (let i = 0; i < 58; i++) act(() => vi.advanceTimersByTime(1000));
    expect(resend()).toHaveTextContent('1s');
    act(() => vi.advanceTimersByTime(1000));
    expect(resend()).toHaveTextContent('重发');
    expect(resend()).toBeEnabled();

    await act(async () => fireEvent.click(resend()));
    expect(callsOf('request_code')).toHaveLength(2);
    expect(resend()).toHaveTextContent('60s');
  });

  it('disables the main button while a command runs', async () => {
    const answer = deferred<null>();
    fakeCore({ request_code: () => answer.promise });
    render(<LoginPage />);
    fireEvent.change(phoneInput(), { target: { value: '13800138000' } });
    fireEvent.click(mainButton());
    expect(mainButton()).toBeDisabled();
    await act(async () => answer.resolve(null));
    expect(mainButton()).toBeEnabled();
    expect(mainButton()).toHaveTextContent('登录');
  });
});

describe('LoginPage errors at the field', () => {
  it.each([
    ['', 'phone', PHONE_ERROR],
    ['1380013800', 'phone', PHONE_ERROR],
    ['123', 'code', CODE_ERROR],
  ])('%j is refused at the %s input, which takes the focus', async (typed, which, message) => {
    fakeCore({ request_code: () => null });
    render(<LoginPage />);
    if (which === 'code') await reachCodeStep();
    const input = which === 'code' ? codeInput() : phoneInput();
    fireEvent.change(input, { target: { value: typed } });
    await act(async () => fireEvent.click(mainButton()));
    expect(input).toHaveAttribute('aria-invalid', 'true');
    expect(input).toHaveAccessibleDescription(message);
    expect(input).toHaveFocus();
  });
});

describe('LoginPage signing in', () => {
  it.each([
    ['123', 0],
    ['1234', 1],
    ['12345', 1],
    ['123456', 1],
  ])('code %j attempts %i sign-in(s)', async (code, attempts) => {
    fakeCore({ request_code: () => null, login: () => user });
    render(<LoginPage />);
    await reachCodeStep();
    fireEvent.change(codeInput(), { target: { value: code } });
    await act(async () => fireEvent.click(mainButton()));
    expect(callsOf('login')).toHaveLength(attempts);
  });

  it('sends the phone as currently typed, and keeps both inputs when refused', async () => {
    fakeCore({
      request_code: () => null,
      login: () => {
        throw '授权错误: 验证码错误';
      },
    });
    render(<LoginPage />);
    await reachCodeStep();
    fireEvent.change(phoneInput(), { target: { value: '13900139000' } });
    fireEvent.change(codeInput(), { target: { value: '8888' } });
    await act(async () => fireEvent.click(mainButton()));
    expect(callsOf('login')).toEqual([{ phone: '13900139000', code: '8888' }]);
    expect(phoneInput().value).toBe('13900139000');
    expect(codeInput().value).toBe('8888');
    expect(authStore.getState().isLoggedIn).toBe(false);
    // The wrong code is marked at the code input; typing there takes the mark away.
    expect(codeInput()).toHaveAccessibleDescription('授权错误: 验证码错误');
    expect(codeInput()).toHaveAttribute('aria-invalid', 'true');
    expect(codeInput()).toHaveFocus();
    expect(phoneInput()).not.toHaveAttribute('aria-invalid');
    fireEvent.change(codeInput(), { target: { value: '88889' } });
    expect(codeInput()).not.toHaveAttribute('aria-invalid');
    expect(codeInput()).not.toHaveAccessibleDescription();
  });

  it('submits with the Enter key', async () => {
    fakeCore({ request_code: () => null, login: () => user });
    render(<LoginPage />);
    await userEvent.type(phoneInput(), '13800138000{Enter}');
    await userEvent.type(await screen.findByPlaceholderText('短信验证码'), '4321{Enter}');
    expect(callsOf('login')).toEqual([{ phone: '13800138000', code: '4321' }]);
    expect(authStore.getState().user).toEqual(user);
  });
});
