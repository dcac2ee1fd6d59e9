import type { StoreApi } from 'zustand';

// Everything the page holds that came from opened (decrypted) data is dropped when the vault
// locks: each store that keeps such things registers here once, at its definition, and locking
// runs every registered reset. One list instead of clears scattered over the lock code, so a new
// store cannot be forgotten by it.

const resets = new Set<() => void>();

/** Runs `reset` whenever the vault locks. Returns a function that unregisters it. */
export function onLockReset(reset: () => void): () => void {
  resets.add(reset);
  return () => resets.delete(reset);
}

/** The store goes back to the state it was created with (actions included) when the vault locks. */
export function resetOnLock<S>(store: StoreApi<S>): void {
  const initial = store.getState();
  onLockReset(() => store.setState(initial, true));
}

/** Drops everything decrypted the page holds: called once the vault is locked. */
export function clearDecrypted(): void {
  for (const reset of resets) {
    try {
      reset();
    } catch {
      // One failing reset must not keep the others from running.
    }
  }
}
