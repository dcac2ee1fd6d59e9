import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { authStore } from '../features/account/authStore';
import { pageStore } from '../lib/pageStore';
import { callsOf, deferred, fakeCore, resume } from '../test/fakeCore';
import { AppRoot } from './AppRoot';

const user = { id: 'u1', phone: '13800138000', nickname: '' };
const emptyLists = { list_cert_types: () => [], list_certs: () => [], list_resumes: () => [] };

describe('AppRoot', () => {
  it('shows the loading screen, then the certificates page for a stored user', async () => {
    const check = deferred<unknown>();
    fakeCore({ ...emptyLists, get_local_user: () => check.promise });
    const { container } = render(<AppRoot />);
    expect(screen.getByText('加载中...')).toBeInTheDocument();
    await act(async () => check.resolve(user));
    expect(screen.queryByText('加载中...')).not.toBeInTheDocument();
    expect(screen.getByPlaceholderText('搜索证件...')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '证件管理' })).toHaveAttribute('aria-current', 'page');
    // The top bar and the sidebar header move the window.
    expect(container.querySelectorAll('[data-drag-region]')).toHaveLength(2);
  });

  it.each([
    ['nobody is signed in', () => null],
    [
      'the check fails',
      () => {
        throw '数据库错误: locked';
      },
    ],
  ])('shows the sign-in screen when %s', async (_label, answer) => {
    fakeCore({ get_local_user: answer });
    render(<AppRoot />);
    expect(await screen.findByPlaceholderText('请输入手机号')).toBeInTheDocument();
  });

  it('masks the phone in the sidebar and keeps the layout when sign-out fails', async () => {
    fakeCore({
      ...emptyLists,
      get_local_user: () => user,
      logout: () => {
        throw '数据库错误: readonly';
      },
    });
    render(<AppRoot />);
    expect(await screen.findByTestId('sidebar-phone')).toHaveTextContent(/^138\*\*\*\*8000$/);
    const opener = screen.getByRole('button', { name: '退出登录' });
    await userEvent.click(opener);
    const ask = screen.getByRole('alertdialog', { name: '退出登录' });
    expect(ask).toHaveAccessibleDescription('确定退出登录？');
    expect(within(ask).getByRole('button', { name: '取消' })).toHaveFocus();
    // Declined with Escape: nothing asked of the core, the focus back on the button.
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(opener).toHaveFocus();
    expect(callsOf('logout')).toHaveLength(0);

    await userEvent.click(opener);
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '退出登录' }));
    await waitFor(() => expect(callsOf('logout')).toHaveLength(1));
    expect(screen.getByTestId('sidebar-phone')).toBeInTheDocument();
    expect(authStore.getState().isLoggedIn).toBe(true);
  });

  it('signing out from settings and in again reopens the settings page', async () => {
    fakeCore({
      ...emptyLists,
      get_local_user: () => user,
      logout: () => null,
      request_code: () => null,
      login: () => user,
    });
    render(<AppRoot />);
    await userEvent.click(await screen.findByRole('button', { name: '设置' }));
    expect(screen.getByTestId('settings-phone')).toHaveTextContent('13800138000');
    await userEvent.click(screen.getByRole('button', { name: '退出登录' }));
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '退出登录' }));

    await userEvent.type(await screen.findByPlaceholderText('请输入手机号'), '13800138000');
    await userEvent.click(screen.getByRole('button', { name: '获取验证码' }));
    await userEvent.type(await screen.findByPlaceholderText('短信验证码'), '123456');
    await userEvent.click(screen.getByRole('button', { name: '登录' }));

    await waitFor(() => expect(screen.getByTestId('settings-phone')).toBeInTheDocument());
    expect(pageStore.getState().page).toBe('settings');
  });

  it('switches pages from the sidebar', async () => {
    fakeCore({ ...emptyLists, get_local_user: () => user });
    render(<AppRoot />);
    await userEvent.click(await screen.findByRole('button', { name: '简历管理' }));
    expect(screen.getByRole('heading', { name: '简历管理' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '简历管理' })).toHaveClass('active');
    expect(screen.getByRole('button', { name: '证件管理' })).not.toHaveClass('active');
  });

  it('moves the focus to the heading of each view it opens and names the view in the window title', async () => {
    fakeCore({
      ...emptyLists,
      get_local_user: () => null,
      request_code: () => null,
      login: () => user,
      create_resume: (args) => resume('r1', args.title as string),
    });
    render(<AppRoot />);
    expect(await screen.findByRole('heading', { level: 1, name: /^Zennick\s*登录$/ })).toHaveFocus();
    expect(document.title).toBe('登录 — Zennick');
    expect(screen.getByRole('main')).toBeInTheDocument();

    await userEvent.type(screen.getByLabelText('手机号'), '13800138000{Enter}');
    await userEvent.type(await screen.findByLabelText('验证码'), '123456{Enter}');
    await waitFor(() => expect(screen.getByRole('heading', { level: 1, name: '证件管理' })).toHaveFocus());
    expect(document.title).toBe('证件管理 — Zennick');

    for (const [nav, title] of [
      ['简历管理', '简历管理'],
      ['设置', '设置'],
      ['证件管理', '证件管理'],
      ['简历管理', '简历管理'],
    ]) {
      await userEvent.click(screen.getByRole('button', { name: nav }));
      expect(screen.getByRole('heading', { level: 1, name: title })).toHaveFocus();
      expect(document.title).toBe(`${title} — Zennick`);
    }

    // A new résumé opens in its own view, whose heading takes the focus from the closed dialog.
    await userEvent.click(screen.getByRole('button', { name: '创建简历' }));
    await userEvent.type(screen.getByLabelText('简历标题'), '求职{Enter}');
    await waitFor(() => expect(screen.getByRole('heading', { level: 1, name: '求职' })).toHaveFocus());
    expect(document.title).toBe('求职 — Zennick');
  });

  it('starts at the kept zoom, even on the sign-in screen', async () => {
    fakeCore({ get_local_user: () => null, get_zoom: () => 150 });
    render(<AppRoot />);
    await screen.findByPlaceholderText('请输入手机号');
    expect(document.documentElement.style.zoom).toBe('1.5');
  });

  it('zooms the page with Ctrl+= / Ctrl+- / Ctrl+0 wherever the focus is, keeping the level', async () => {
    fakeCore({ ...emptyLists, get_local_user: () => user, get_zoom: () => null, save_zoom: () => null });
    render(<AppRoot />);
    await userEvent.click(await screen.findByPlaceholderText('搜索证件...'));
    await userEvent.keyboard('{Control>}={/Control}{Control>}={/Control}');
    expect(document.documentElement.style.zoom).toBe('1.25');
    expect(callsOf('save_zoom').at(-1)).toEqual({ percent: 125 });
    await userEvent.keyboard('{Control>}-{/Control}');
    expect(document.documentElement.style.zoom).toBe('1.1');
    await userEvent.keyboard('{Control>}0{/Control}');
    expect(document.documentElement.style.zoom).toBe('');
    // Typed into the search box, the same characters are text.
    await userEvent.keyboard('=-0');
    expect(screen.getByPlaceholderText('搜索证件...')).toHaveValue('=-0');
  });
});
