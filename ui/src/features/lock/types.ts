/** The app lock as the core reports it (get_app_lock and every lock command). */
export interface AppLockState {
  enabled: boolean;
  locked: boolean;
  /** 1, 5, 15 or 60; 0: never. */
  autoLockMinutes: number;
  /** "unavailable" (no Secret Service answers), "off" or "on". */
  keyring: string;
  failedAttempts: number;
  /** Seconds before another password may be tried; 0: now. */
  retryAfterSeconds: number;
}

/** The answer to enable_app_lock: the recovery key, shown once. */
export interface AppLockEnabled {
  recoveryKey: string;
}
