import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { authStore } from '../features/account/authStore';
import { certStore } from '../features/certs/certStore';
import { photoStore } from '../features/certs/photoStore';
import { noticeStore } from '../lib/notices';
import { pageStore } from '../lib/pageStore';
import { previewStore } from '../features/resumes/previewStore';
import { resumeStore } from '../features/resumes/resumeStore';
import { lockStore } from '../features/lock/lockStore';
import { backupStore } from '../features/settings/backupStore';
import { zoomStore } from '../lib/zoom';

// Tests never reach a bridge: every command goes to the mocked invokeCommand,
// which each test answers through fakeCore(). The stores are imported below, so
// the mock has to be in place here, before any test file loads.
vi.mock('../lib/invoke', async (importActual) => ({
  ...(await importActual<typeof import('../lib/invoke')>()),
  invokeCommand: vi.fn(),
}));

// Every test starts from the stores' initial state (actions included).
const initialStates = [
  authStore,
  pageStore,
  certStore,
  photoStore,
  resumeStore,
  previewStore,
  backupStore,
  lockStore,
  noticeStore,
  zoomStore,
].map(
  (store) => [store, store.getState()] as const,
);

afterEach(() => {
  cleanup();
  previewStore.getState().stop();
  noticeStore.getState().clear();
  localStorage.clear();
  document.documentElement.style.zoom = '';
  for (const [store, state] of initialStates) (store.setState as (s: unknown, r: true) => void)(state, true);
});
