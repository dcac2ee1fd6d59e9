// The X clipboard (CLIPBOARD selection) of the display the tests run on, read and written from
// the test process with xclip (Debian package xclip), as another program on the desktop would.
import { spawn, spawnSync } from 'node:child_process';

function xclip(args, options = {}) {
  const run = spawnSync('xclip', ['-selection', 'clipboard', ...args], { timeout: 5000, ...options });
  if (run.error?.code === 'ENOENT') throw new Error('xclip not found (Debian package xclip)');
  if (run.error) throw run.error;
  return run;
}

/** The clipboard's text, or null when nothing is on it (no program owns it). */
export function readClipboard() {
  const run = xclip(['-o']);
  return run.status === 0 ? run.stdout.toString('utf8') : null;
}

/**
 * Puts `text` on the clipboard from another program; it serves the text until someone else
 * takes the clipboard or stop() ends it.
 */
export async function writeClipboard(text) {
  xclip(['-version']); // says clearly when xclip is missing
  // -quiet keeps xclip in the foreground, so it can be stopped.
  const child = spawn('xclip', ['-selection', 'clipboard', '-i', '-quiet'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.stdin.end(text);
  // It owns the clipboard once it reads back what it serves.
  const deadline = Date.now() + 5000;
  while (readClipboard() !== text) {
    if (Date.now() > deadline) throw new Error('xclip did not take the clipboard');
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
    },
  };
}
