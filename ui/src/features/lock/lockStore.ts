import { create } from 'zustand';
import { CoreError, LOCKED_KIND, whenCoreLocked } from '../../lib/invoke';
import { clearDecrypted } from '../../lib/lockReset';
import { notifySuccess, reported } from '../../lib/notices';
import { authStore } from '../account/authStore';
import * as api from './api';
import type { AppLockState } from './types';

export type { AppLockState } from './types';

/** What the window shows: nothing yet (start-up check), the vault, or the unlock screen. */
export type LockStatus = 'checking' | 'open' | 'locked';

export const AUTO_LOCK_CHOICES: { minutes: number; label: string }[] = [
  { minutes: 1, label: '1 分钟' },
  { minutes: 5, label: '5 分钟' },
  { minutes: 15, label: '15 分钟' },
  { minutes: 60, label: '60 分钟' },
  { minutes: 0, label: '从不' },
];

/** Typed before the local data is removed from the unlock screen. */
export const ERASE_CONFIRMATION = '删除本机数据';

export interface LockState {
  status: LockStatus;
  lock: AppLockState | null;
  busy: boolean;
  /** Unlocking through the desktop keyring was tried at start and did not open the vault. */
  keyringFailed: boolean;
  /** Start-up: asks whether the vault is locked; tries the keyring once when it keeps the key. */
  start(): Promise<void>;
  /** Reads the lock's state again (quietly: null when the core does not answer). */
  refresh(): Promise<AppLockState | null>;
  unlock(password: string): Promise<void>;
  unlockWithRecoveryKey(recoveryKey: string, newPassword: string): Promise<void>;
  /** "锁定" and Ctrl+L. */
  lockNow(): Promise<void>;
  /** The vault was locked by someone else (the shell's auto-lock, or a refusal saying so). */
  lockedElsewhere(): void;
  enable(password: string): Promise<string>;
  changePassword(oldPassword: string, newPassword: string): Promise<void>;
  disable(password: string): Promise<void>;
  setAutoLock(minutes: number): Promise<void>;
  setKeyring(enabled: boolean): Promise<void>;
  saveRecoveryKey(recoveryKey: string): Promise<string>;
  eraseLocalData(confirmation: string): Promise<void>;
}

// Failures filed by action: a later success removes them.
const UNLOCK = 'unlocking';
const LOCK_SETTINGS = 'app-lock';

function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export const lockStore = create<LockState>()((set, get) => {
  function entered(lock: AppLockState) {
    if (lock.locked) {
      get().lockedElsewhere();
      set({ lock });
      return;
    }
    set({ lock, status: 'open', keyringFailed: false });
    // Signed-in state could not be read while locked: read it now.
    void authStore.getState().initAuth();
  }

  // Runs one command with the busy flag up, whatever its outcome.
  async function busyWhile<T>(work: () => Promise<T>): Promise<T> {
    set({ busy: true });
    try {
      return await work();
    } finally {
      set({ busy: false });
    }
  }

  // After a refused password the core's count of failures and its delay have changed.
  async function afterRefusal(error: unknown): Promise<never> {
    await get().refresh();
    throw error;
  }

  return {
    status: 'checking',
    lock: null,
    busy: false,
    keyringFailed: false,

    async start() {
      const lock = await get().refresh();
      if (!lock) {
        // No lock to ask about (the check failed): the vault behaves as without a lock.
        set({ status: 'open' });
        return;
      }
      if (!lock.locked) {
        set({ status: 'open' });
        return;
      }
      set({ status: 'locked' });
      if (lock.keyring !== 'on') return;
      try {
        entered(await api.unlockWithKeyring());
      } catch {
        // The keyring is closed or no longer has the key: the password is asked for.
        set({ keyringFailed: true });
      }
    },

    async refresh() {
      try {
        const lock = await api.getAppLock();
        set({ lock });
        return lock;
      } catch {
        return null;
      }
    },

    unlock(password) {
      return busyWhile(async () => {
        let lock: AppLockState;
        try {
          lock = await reported(api.unlock({ password }), undefined, UNLOCK);
        } catch (error) {
          return afterRefusal(error);
        }
        entered(lock);
      });
    },

    unlockWithRecoveryKey(recoveryKey, newPassword) {
      return busyWhile(async () => {
        let lock: AppLockState;
        try {
          lock = await reported(
            api.unlockWithRecoveryKey({ recoveryKey, newPassword }),
            '已解锁，解锁密码已更换',
            UNLOCK,
          );
        } catch (error) {
          return afterRefusal(error);
        }
        entered(lock);
      });
    },

    async lockNow() {
      const lock = await reported(api.lock());
      set({ lock });
      if (lock.locked) get().lockedElsewhere();
    },

    lockedElsewhere() {
      clearDecrypted();
      if (get().status !== 'locked') set({ status: 'locked' });
    },

    enable(password) {
      return busyWhile(async () => {
        const { recoveryKey } = await reported(api.enableAppLock({ password }), undefined, LOCK_SETTINGS);
        await get().refresh();
        return recoveryKey;
      });
    },

    changePassword(oldPassword, newPassword) {
      return busyWhile(async () => {
        await reported(api.changeAppLockPassword({ oldPassword, newPassword }), '解锁密码已修改', LOCK_SETTINGS);
        await get().refresh();
      });
    },

    disable(password) {
      return busyWhile(async () => {
        await reported(api.disableAppLock({ password }), '应用锁已关闭', LOCK_SETTINGS);
        await get().refresh();
      });
    },

    async setAutoLock(minutes) {
      await reported(api.setAutoLock({ minutes }), undefined, LOCK_SETTINGS);
      await get().refresh();
    },

    async setKeyring(enabled) {
      await reported(
        api.setAppLockKeyring({ enabled }),
        enabled ? '已在本机记住，解锁时无需输入密码' : '已不再在本机记住',
        LOCK_SETTINGS,
      );
      await get().refresh();
    },

    async saveRecoveryKey(recoveryKey) {
      const path = await reported(api.saveRecoveryKey({ recoveryKey }));
      notifySuccess(`恢复密钥已保存到桌面：${fileName(path)}`);
      return path;
    },

    eraseLocalData(confirmation) {
      return busyWhile(async () => {
        await reported(api.eraseLocalData({ confirmation }), '本机数据已删除');
        // A fresh start: no lock, nobody signed in.
        authStore.setState({ user: null, isLoggedIn: false, initialized: false });
        const lock = await get().refresh();
        set({ status: lock?.locked ? 'locked' : 'open', keyringFailed: false });
        void authStore.getState().initAuth();
      });
    },
  };
});

/** Whether `error` is the core's refusal because the vault is locked. */
export function isLockedRefusal(error: unknown): boolean {
  return error instanceof CoreError && error.kind === LOCKED_KIND;
}

// Any command refused because the vault is locked shows the unlock screen, and drops what the
// page still holds from before.
whenCoreLocked(() => lockStore.getState().lockedElsewhere());

// The shell locks the vault itself (no input for a while, the screen locked, the machine going
// to sleep), even while the page is busy, and then tells the page.
if (typeof window !== 'undefined') {
  window.addEventListener('zennick-locked', () => {
    lockStore.getState().lockedElsewhere();
    void lockStore.getState().refresh();
  });
}
