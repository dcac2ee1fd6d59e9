// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { AppLockEnabled, AppLockState } from './types';

/** `get_app_lock` */
export function getAppLock(): Promise<AppLockState> {
  return invokeCommand<AppLockState>('get_app_lock', {});
}

/** `enable_app_lock` */
export function enableAppLock(args: { password: string }): Promise<AppLockEnabled> {
  return invokeCommand<AppLockEnabled>('enable_app_lock', args);
}

/** `unlock` */
export function unlock(args: { password: string }): Promise<AppLockState> {
  return invokeCommand<AppLockState>('unlock', args);
}

/** `unlock_with_recovery_key` */
export function unlockWithRecoveryKey(args: {
  recoveryKey: string;
  newPassword: string;
}): Promise<AppLockState> {
  return invokeCommand<AppLockState>('unlock_with_recovery_key', args);
}

/** `unlock_with_keyring` */
export function unlockWithKeyring(): Promise<AppLockState> {
  return invokeCommand<AppLockState>('unlock_with_keyring', {});
}

/** `lock` */
export function lock(): Promise<AppLockState> {
  return invokeCommand<AppLockState>('lock', {});
}

/** `change_app_lock_password` */
export function changeAppLockPassword(args: {
  oldPassword: string;
  newPassword: string;
}): Promise<AppLockState> {
  return invokeCommand<AppLockState>('change_app_lock_password', args);
}

/** `disable_app_lock` */
export function disableAppLock(args: { password: string }): Promise<AppLockState> {
  return invokeCommand<AppLockState>('disable_app_lock', args);
}

/** `set_auto_lock` */
export function setAutoLock(args: { minutes: number }): Promise<AppLockState> {
  return invokeCommand<AppLockState>('set_auto_lock', args);
}

/** `set_app_lock_keyring` */
export function setAppLockKeyring(args: { enabled: boolean }): Promise<AppLockState> {
  return invokeCommand<AppLockState>('set_app_lock_keyring', args);
}

/** `erase_local_data` */
export function eraseLocalData(args: { confirmation: string }): Promise<AppLockState> {
  return invokeCommand<AppLockState>('erase_local_data', args);
}

/** `save_recovery_key` */
export function saveRecoveryKey(args: { recoveryKey: string }): Promise<string> {
  return invokeCommand<string>('save_recovery_key', args);
}
