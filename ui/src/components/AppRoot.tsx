import { useEffect } from 'react';
import { authStore } from '../features/account/authStore';
import { LoadingScreen } from './LoadingScreen';
import { LoginPage } from '../features/account/LoginPage';
import { MainLayout } from './MainLayout';
import { Notices } from './Notices';
import { handleZoomKey, zoomStore } from '../lib/zoom';

/** Shows the loading screen until the sign-in check is done, then sign-in or the main layout. */
export function AppRoot() {
  const initialized = authStore((s) => s.initialized);
  const isLoggedIn = authStore((s) => s.isLoggedIn);

  useEffect(() => {
    void authStore.getState().initAuth();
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
  if (isLoggedIn) screen = <MainLayout />;
  else if (!initialized) screen = <LoadingScreen />;
  else screen = <LoginPage />;
  return (
    <>
      {screen}
      <Notices />
    </>
  );
}
