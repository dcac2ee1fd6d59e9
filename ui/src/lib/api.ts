// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from './invoke';

/** `get_zoom` */
export function getZoom(): Promise<number | null> {
  return invokeCommand<number | null>('get_zoom', {});
}

/** `save_zoom` */
export function saveZoom(args: { percent: number }): Promise<null> {
  return invokeCommand<null>('save_zoom', args);
}

/** `copy_sensitive_text` */
export function copySensitiveText(args: { text: string }): Promise<null> {
  return invokeCommand<null>('copy_sensitive_text', args);
}
