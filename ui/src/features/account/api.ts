// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { UserInfo } from '../../lib/types';

/** `get_local_user` */
export function getLocalUser(): Promise<UserInfo | null> {
  return invokeCommand<UserInfo | null>('get_local_user', {});
}

/** `request_code` */
export function requestCode(args: { phone: string }): Promise<null> {
  return invokeCommand<null>('request_code', args);
}

/** `login` */
export function login(args: { phone: string; code: string }): Promise<UserInfo> {
  return invokeCommand<UserInfo>('login', args);
}

/** `logout` */
export function logout(): Promise<null> {
  return invokeCommand<null>('logout', {});
}
