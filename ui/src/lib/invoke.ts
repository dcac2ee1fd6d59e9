// The one place that talks to the core: the shell injects `window.__zennick`, whose `request`
// resolves with the command's JSON result or rejects with {kind, message} (`invoke`, the older
// form, rejects with the message alone).

type Rejection = { kind: string | null; message: string };
type Bridge = {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  request?(cmd: string, args: Record<string, unknown>): Promise<unknown>;
};

declare global {
  interface Window {
    __zennick?: Bridge;
  }
}

/**
 * A refusal by the core with its kind ("offline", "not_an_image", …; null when unknown), so the
 * interface can say what happened in plain words. Its message is the core's own text.
 */
export class CoreError {
  constructor(
    readonly kind: string | null,
    readonly message: string,
  ) {}

  toString(): string {
    return this.message;
  }
}

/** Text of a rejection, whatever form the bridge used to carry it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error || error instanceof CoreError) return error.message;
  return String(error);
}

/** The kind of a refusal because the vault is locked ("已锁定: 请先解锁"). */
export const LOCKED_KIND = 'locked';

const lockedListeners = new Set<() => void>();

/**
 * Calls `listener` whenever the core refuses a command because the vault is locked, whichever
 * part of the page sent it: the page then shows the unlock screen. Returns the unsubscribe.
 */
export function whenCoreLocked(listener: () => void): () => void {
  lockedListeners.add(listener);
  return () => lockedListeners.delete(listener);
}

function isRejection(value: unknown): value is Rejection {
  return typeof value === 'object' && value !== null && typeof (value as Rejection).message === 'string';
}

export async function invokeCommand<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = window.__zennick;
  if (!bridge || typeof bridge.invoke !== 'function') {
    throw 'command bridge unavailable';
  }
  try {
    if (typeof bridge.request === 'function') return (await bridge.request(cmd, args)) as T;
    return (await bridge.invoke(cmd, args)) as T;
  } catch (error) {
    // A refusal with its kind stays one; any other form becomes its plain text.
    if (isRejection(error) && !(error instanceof Error)) {
      const kind = typeof error.kind === 'string' ? error.kind : null;
      if (kind === LOCKED_KIND) for (const listener of lockedListeners) listener();
      throw new CoreError(kind, error.message);
    }
    throw errorText(error);
  }
}
