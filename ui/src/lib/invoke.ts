// The one place that talks to the core: the shell injects `window.__zennick.invoke`,
// which resolves with the command's JSON result or rejects with its error text.

type Bridge = { invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> };

declare global {
  interface Window {
    __zennick?: Bridge;
  }
}

/** Text of a rejection, whatever form the bridge used to carry it. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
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
    return (await bridge.invoke(cmd, args)) as T;
  } catch (error) {
    // Callers always receive the plain error text.
    throw errorText(error);
  }
}
