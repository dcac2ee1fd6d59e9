import { notifyFailure, notifySuccess } from './notices';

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
    // Nothing more can be done from the page.
  }
}

/** Copies a sensitive value and clears it from the clipboard after CLEAR_AFTER_MS. */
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
  notifySuccess('已复制，30 秒后从剪贴板清除');
}
