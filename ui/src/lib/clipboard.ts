import * as api from './api';
import { notifySuccess, reported } from './notices';

/**
 * How long a copied sensitive value stays on the clipboard. The window's shell clears it then,
 * unless something else was copied meanwhile, and also when the window closes: the page itself
 * may neither read the clipboard back nor write it outside a click.
 */
export const CLEAR_AFTER_SECONDS = 30;

export const COPIED = `已复制，${CLEAR_AFTER_SECONDS} 秒后将从剪贴板清除`;

/**
 * Copies a sensitive value through the shell, which takes it off the clipboard again after
 * CLEAR_AFTER_SECONDS. Says how it went; a refusal shows its text and is not rethrown (nothing
 * waits on a copy).
 */
export async function copySecret(text: string): Promise<void> {
  try {
    await reported(api.copySensitiveText({ text }));
  } catch {
    return; // shown as a notice
  }
  notifySuccess(COPIED, { key: 'copy' });
}
