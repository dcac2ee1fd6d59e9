import { create } from 'zustand';
import * as api from './api';
import { CoreError, LOCKED_KIND } from '../../lib/invoke';
import { notifyFailure, reported } from '../../lib/notices';
import type { UserInfo } from '../../lib/types';

export interface AuthState {
  user: UserInfo | null;
  isLoggedIn: boolean;
  loading: boolean;
  initialized: boolean;
  initAuth(): Promise<void>;
  requestCode(phone: string): Promise<void>;
  login(phone: string, code: string): Promise<void>;
  logout(): Promise<void>;
}

// Failures of signing in, filed together: signing in removes them.
const SIGN_IN = 'sign-in';

// Shared by overlapping calls, so the start-up check asks the core only once.
let pendingInit: Promise<void> | null = null;

export const authStore = create<AuthState>()((set, get) => ({
  user: null,
  isLoggedIn: false,
  loading: false,
  initialized: false,

  initAuth() {
    if (get().initialized) return Promise.resolve();
    if (pendingInit) return pendingInit;
    pendingInit = (async () => {
      set({ loading: true });
      let checked = true;
      try {
        const user = await api.getLocalUser();
        if (user) set({ user, isLoggedIn: true });
      } catch (error) {
        if (error instanceof CoreError && error.kind === LOCKED_KIND) {
          // Asked again once the vault is unlocked; the unlock screen says what to do.
          checked = false;
        } else {
          // A failed check counts as signed out; the person is told why sign-in is asked for.
          notifyFailure(error, SIGN_IN);
        }
      } finally {
        set({ loading: false, initialized: checked });
        pendingInit = null;
      }
    })();
    return pendingInit;
  },

  async requestCode(phone) {
    set({ loading: true });
    try {
      await reported(api.requestCode({ phone }), '验证码已发送', SIGN_IN);
    } finally {
      set({ loading: false });
    }
  },

  async login(phone, code) {
    set({ loading: true });
    try {
      const user = await reported(
        api.login({ phone, code }),
        undefined,
        SIGN_IN,
      );
      set({ user, isLoggedIn: true });
    } finally {
      set({ loading: false });
    }
  },

  async logout() {
    await reported(api.logout());
    set({ user: null, isLoggedIn: false });
  },
}));
