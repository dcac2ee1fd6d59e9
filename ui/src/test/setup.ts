import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { authStore } from '../stores/authStore';
import { certStore } from '../stores/certStore';
import { pageStore } from '../stores/pageStore';
import { resumeStore } from '../stores/resumeStore';

// Every test starts from the stores' initial state (actions included).
const initialStates = [authStore, pageStore, certStore, resumeStore].map(
  (store) => [store, store.getState()] as const,
);

afterEach(() => {
  cleanup();
  for (const [store, state] of initialStates) (store.setState as (s: unknown, r: true) => void)(state, true);
});
