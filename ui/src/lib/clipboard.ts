import { notifyFailure, notifyReminder, notifySuccess } from './notices';

/** A copied secret is taken off the clipboard after this long, unless something replaced it. */
export const CLEAR_AFTER_MS = 30_000;

let pendingClear: ReturnType<typeof setTimeout> | undefined;

async function clearIfStill(text: string): Promise<void> {
  const clipboard = navigator.clipboard;
  try {
    if ((await clipboard.readText()) !== text) return; // replaced meanwhile: leave it
  } catch {
    // The clipboard cannot be read back here; clearing a possibly newer text is the smaller harm
    // than leaving the secret on it.
  }
  try {
    await clipboard.writeText('');
  } catch {
    // Some web views let a page write the clipboard only right after a click; then the person is
    // told, rather than left believing the value is gone.
    notifyReminder(NOT_CLEARED);
  }
}

export const NOT_CLEARED = '复制的敏感信息未能自动从剪贴板清除，请复制其他内容将其覆盖';

/**
 * Copies a sensitive value and, after CLEAR_AFTER_MS, clears it from the clipboard when it is
 * still there (or when that cannot be checked); a clear that is refused is reported.
 */
export async function copySecret(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    notifyFailure(`复制失败: ${error instanceof Error ? error.message : String(error)}`);
    return;
  }
  if (pendingClear !== undefined) clearTimeout(pendingClear);
  pendingClear = setTimeout(() => {
    pendingClear = undefined;
    void clearIfStill(text);
  }, CLEAR_AFTER_MS);
  notifySuccess('已复制');
}
