import { useEffect } from 'react';
import { authStore } from '../features/account/authStore';
import { LoadingScreen } from './LoadingScreen';
import { LoginPage } from '../features/account/LoginPage';
import { MainLayout } from './MainLayout';
import { Notices } from './Notices';
import { handleZoomKey, zoomStore } from '../lib/zoom';
import { ignoreFailure } from '../lib/ignore';
import { lockStore } from '../features/lock/lockStore';
import { UnlockScreen } from '../features/lock/UnlockScreen';

/** Ctrl+L locks the vault when the lock is on, wherever the focus is. */
function handleLockKey(e: KeyboardEvent) {
  if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey || e.key.toLowerCase() !== 'l') return;
  const { status, lock } = lockStore.getState();
  if (status !== 'open' || !lock?.enabled) return;
  e.preventDefault();
  ignoreFailure(lockStore.getState().lockNow());
}

/**
 * Shows the loading screen until the lock and sign-in checks are done; then the unlock screen
 * while the vault is locked, otherwise sign-in or the main layout.
 */
export function AppRoot() {
  const initialized = authStore((s) => s.initialized);
  const isLoggedIn = authStore((s) => s.isLoggedIn);
  const lockStatus = lockStore((s) => s.status);

  useEffect(() => {
    void lockStore.getState().start();
    void authStore.getState().initAuth();
    window.addEventListener('keydown', handleLockKey);
    return () => window.removeEventListener('keydown', handleLockKey);
  }, []);

  // The kept zoom applies from the first screen on; the keys work on every screen, whatever has
  // the focus.
  useEffect(() => {
    void zoomStore.getState().load();
    const onKey = (e: KeyboardEvent) => void handleZoomKey(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  let screen;
  if (lockStatus === 'locked') screen = <UnlockScreen />;
  else if (lockStatus === 'checking') screen = <LoadingScreen />;
  else if (isLoggedIn) screen = <MainLayout />;
  else if (!initialized) screen = <LoadingScreen />;
  else screen = <LoginPage />;
  return (
    <>
      {screen}
      <Notices />
    </>
  );
}
