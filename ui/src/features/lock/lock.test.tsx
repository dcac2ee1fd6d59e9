import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../../components/AppRoot';
import { invokeCommand } from '../../lib/invoke';
import { noticeStore } from '../../lib/notices';
import { cert, certType, field, fakeCore, callsOf, resume } from '../../test/fakeCore';
import { certStore } from '../certs/certStore';
import { photoStore } from '../certs/photoStore';
import { resumeStore } from '../resumes/resumeStore';
import { backupStore } from '../settings/backupStore';
import { AppLockSection } from './AppLockSection';
import { lockStore, type AppLockState } from './lockStore';

const actual = await vi.importActual<typeof import('../../lib/invoke')>('../../lib/invoke');

afterEach(() => {
  delete window.__zennick;
});

const user = { id: 'u1', phone: '13800138000', nickname: '' };
const idCard = certType('t-id', '身份证', [field('f-no', '证件号码', { isEncrypted: true })], true);
const card = cert('c1', idCard, '张三身份证', { 'f-no': '110101199001011234' });

function lockState(extra: Partial<AppLockState> = {}): AppLockState {
  return {
    enabled: true,
    locked: false,
    autoLockMinutes: 5,
    keyring: 'off',
    failedAttempts: 0,
    retryAfterSeconds: 0,
    ...extra,
  };
}

/**
 * A core behind the real invokeCommand and a fake bridge: refusals carry their kind, as the
 * shell's do. While `state.locked`, every command but the lock's own is refused as locked.
 */
function bridgedCore(state: AppLockState, password = 'correct horse') {
  const lockCommands = new Set(['get_app_lock', 'unlock', 'unlock_with_recovery_key', 'lock', 'get_local_user']);
  const request = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (state.locked && !lockCommands.has(cmd)) throw { kind: 'locked', message: '已锁定: 请先解锁' };
    switch (cmd) {
      case 'get_app_lock':
        return { ...state };
      case 'get_local_user':
        return user;
      case 'lock':
        state.locked = true;
        return { ...state };
      case 'unlock':
        if (args.password !== password) {
          state.failedAttempts += 1;
          state.retryAfterSeconds = state.failedAttempts >= 5 ? 30 : 0;
          throw { kind: 'wrong_password', message: '解锁密码错误' };
        }
        state.locked = false;
        state.failedAttempts = 0;
        return { ...state };
      case 'list_cert_types':
        return [idCard];
      case 'list_certs':
        return [card];
      case 'list_resumes':
        return [resume('r1', '我的简历')];
      default:
        throw { kind: null, message: `unexpected command ${cmd}` };
    }
  });
  window.__zennick = { invoke: vi.fn(), request };
  vi.mocked(invokeCommand).mockImplementation(actual.invokeCommand);
  return request;
}

describe('locking', () => {
  it('clears every store that holds opened data, whoever locked', async () => {
    const filled = () => {
      certStore.setState({ certTypes: [idCard], certs: [card], selectedCert: card, view: 'detail' });
      photoStore.setState({ thumbnails: { i1: 'data:image/jpeg;base64,AAAA' } });
      resumeStore.setState({
        resumes: [resume('r1', '简历')],
        selectedResume: resume('r1', '简历'),
        linkableCerts: [card],
        drafts: { b1: '未保存的文字' },
      });
      backupStore.setState({ chosenPath: '/tmp/x.zkbak', summary: {} as never });
    };
    const cleared = () => {
      expect(certStore.getState()).toMatchObject({ certTypes: [], certs: [], selectedCert: null, view: 'list' });
      expect(photoStore.getState().thumbnails).toEqual({});
      expect(resumeStore.getState()).toMatchObject({
        resumes: [],
        selectedResume: null,
        linkableCerts: [],
        drafts: {},
      });
      expect(backupStore.getState()).toMatchObject({ chosenPath: null, summary: null });
    };

    // The shell's auto-lock tells the page with a window event.
    fakeCore({ get_app_lock: () => lockState({ locked: true }) });
    filled();
    act(() => void window.dispatchEvent(new CustomEvent('zennick-locked')));
    cleared();
    expect(lockStore.getState().status).toBe('locked');

    // Any command refused as locked does the same.
    lockStore.setState({ status: 'open' });
    bridgedCore(lockState({ locked: true }));
    filled();
    await expect(certStore.getState().loadCerts()).rejects.toBeDefined();
    cleared();
    expect(lockStore.getState().status).toBe('locked');
  });

  it('switches to the unlock screen when a command is refused as locked, and back after unlocking', async () => {
    const state = lockState();
    const request = bridgedCore(state);
    render(<AppRoot />);
    expect(await screen.findByText('张三身份证')).toBeInTheDocument();

    // Locked behind the page's back (another lock path); the next command finds out.
    state.locked = true;
    await userEvent.click(screen.getByRole('button', { name: '简历管理' }));
    const unlock = await screen.findByTestId('unlock-screen');
    expect(within(unlock).getByTestId('unlock-phone')).toHaveTextContent('138****8000');
    expect(screen.queryByText('张三身份证')).toBeNull();
    expect(certStore.getState().certs).toEqual([]);
    // The unlock screen is the report: no failure notice beside it.
    expect(noticeStore.getState().notices).toEqual([]);
    const input = screen.getByLabelText('解锁密码');
    expect(input).toHaveFocus();

    // A wrong password: said under the input, which is emptied; nothing opens.
    await userEvent.type(input, 'wrong password{Enter}');
    const form = screen.getByRole('form', { name: '解锁' });
    expect(await within(form).findByText('解锁密码错误')).toBeInTheDocument();
    expect(input).toHaveValue('');
    expect(input).toHaveAttribute('aria-invalid', 'true');
    expect(screen.getByTestId('unlock-screen')).toBeInTheDocument();

    await userEvent.type(input, 'correct horse{Enter}');
    await waitFor(() => expect(screen.queryByTestId('unlock-screen')).toBeNull());
    expect(await screen.findByText('我的简历')).toBeInTheDocument();
    expect(request.mock.calls.filter(([cmd]) => cmd === 'unlock')).toHaveLength(2);
  });

  it('counts down before the next try after too many wrong passwords', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      bridgedCore(lockState({ locked: true, failedAttempts: 4 }));
      render(<AppRoot />);
      const input = await screen.findByLabelText('解锁密码');
      await userEvent.type(input, 'nope{Enter}');
      expect(await screen.findByTestId('unlock-wait')).toHaveTextContent('已连续输错 5 次，请 30 秒后再试');
      expect(screen.getByRole('button', { name: '解锁' })).toBeDisabled();
      for (let s = 0; s < 30; ++s) await act(async () => vi.advanceTimersByTime(1000));
      await waitFor(() => expect(screen.queryByTestId('unlock-wait')).toBeNull());
      expect(screen.getByRole('button', { name: '解锁' })).toBeEnabled();
    } finally {
      vi.useRealTimers();
    }
  });

  it('locks with Ctrl+L and the sidebar button only while the lock is on', async () => {
    const state = lockState({ enabled: false });
    bridgedCore(state);
    render(<AppRoot />);
    await screen.findByText('张三身份证');
    expect(screen.queryByRole('button', { name: '锁定' })).toBeNull();
    await userEvent.keyboard('{Control>}l{/Control}');
    expect(screen.queryByTestId('unlock-screen')).toBeNull();

    state.enabled = true;
    await act(() => lockStore.getState().refresh());
    await userEvent.keyboard('{Control>}l{/Control}');
    expect(await screen.findByTestId('unlock-screen')).toBeInTheDocument();
    expect(certStore.getState().certs).toEqual([]);
  });

  it('tries the keyring once at start when it keeps the key', async () => {
    fakeCore({
      get_app_lock: () => lockState({ locked: true, keyring: 'on' }),
      get_local_user: () => {
        throw new actual.CoreError('locked', '已锁定: 请先解锁');
      },
      unlock_with_keyring: () => {
        throw new actual.CoreError('wrong_password', '钥匙环中没有密钥');
      },
    });
    render(<AppRoot />);
    expect(await screen.findByText('无法通过本机钥匙环解锁，请输入解锁密码。')).toBeInTheDocument();
    expect(callsOf('unlock_with_keyring')).toHaveLength(1);
  });
});

describe('turning the lock on', () => {
  it('asks for the password twice, then shows the recovery key until its keeping is confirmed', async () => {
    fakeCore({
      get_app_lock: () => lockState({ enabled: callsOf('enable_app_lock').length > 0 }),
      enable_app_lock: () => ({ recoveryKey: 'K7QM-2XHD-9RTB-WC4F-PZ8N-3JVL' }),
      save_recovery_key: () => '/home/u/桌面/Zennick恢复密钥_20261218_070000.txt',
    });
    lockStore.setState({ lock: lockState({ enabled: false }) });
    render(<AppLockSection />);
    expect(screen.getByText(/证件名称和证件类型、简历文字以及设置仍可在未解锁时读取/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '开启应用锁' }));

    const first = screen.getByLabelText('解锁密码');
    const second = screen.getByLabelText('再次输入解锁密码');
    await userEvent.type(first, 'short');
    expect(screen.getByTestId('lock-new-strength')).toHaveTextContent('密码强度：太短（至少 8 个字符）');
    await userEvent.click(within(screen.getByRole('form', { name: '开启应用锁' })).getByRole('button'));
    expect(screen.getByText('解锁密码至少 8 个字符')).toBeInTheDocument();
    expect(callsOf('enable_app_lock')).toHaveLength(0);

    await userEvent.clear(first);
    await userEvent.type(first, 'Tr0ub4dor&3x');
    await userEvent.type(second, 'Tr0ub4dor&3y');
    expect(screen.getByText('两次输入的密码不一致')).toBeInTheDocument();
    await userEvent.clear(second);
    await userEvent.type(second, 'Tr0ub4dor&3x{Enter}');
    expect(callsOf('enable_app_lock')).toEqual([{ password: 'Tr0ub4dor&3x' }]);

    const key = await screen.findByTestId('recovery-key');
    expect([...key.querySelectorAll('.recovery-group')].map((g) => g.textContent)).toEqual([
      'K7QM',
      '2XHD',
      '9RTB',
      'WC4F',
      'PZ8N',
      '3JVL',
    ]);
    const done = screen.getByRole('button', { name: '完成' });
    expect(done).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: '保存恢复密钥' }));
    expect(callsOf('save_recovery_key')).toEqual([{ recoveryKey: 'K7QM-2XHD-9RTB-WC4F-PZ8N-3JVL' }]);
    // Saving alone is not the confirmation.
    expect(done).toBeDisabled();
    await userEvent.click(screen.getByRole('checkbox', { name: '我已妥善保存' }));
    await userEvent.click(done);
    expect(screen.queryByTestId('recovery-key')).toBeNull();
    expect(screen.getByText('已开启')).toBeInTheDocument();
  });

  it('keeps the keyring switch off and says why when no keyring answers', () => {
    lockStore.setState({ lock: lockState({ keyring: 'unavailable' }) });
    fakeCore({ get_app_lock: () => lockState({ keyring: 'unavailable' }) });
    render(<AppLockSection />);
    const toggle = screen.getByRole('switch', { name: '在本机记住' });
    expect(toggle).toBeDisabled();
    expect(toggle).toHaveAttribute('aria-checked', 'false');
    expect(toggle).toHaveAccessibleDescription(/没有可用的钥匙环服务/);
    expect(screen.getByRole('combobox', { name: '自动锁定' })).toHaveValue('5');
  });
});
