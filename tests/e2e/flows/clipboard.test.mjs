// A copied identity number in the real window: the desktop clipboard holds it, the window takes
// it off again 30 s after the latest copy, and leaves alone whatever was copied after it. The
// clipboard is read from this process with xclip, as any other program on the desktop would.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, useApp } from '../lib/harness.mjs';
import { readClipboard, writeClipboard } from '../lib/x_clipboard.mjs';
import { click, fieldInput, find, gone, signIn, texts, useAccountService, waitFor } from './support.mjs';

const NUMBER = '11010519491231002X';
const CLEAR_AFTER_MS = 30_000;
const COPIED = '已复制，30 秒后将从剪贴板清除';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls the clipboard until `done(text)` holds or `ms` have passed; returns the last text. */
async function clipboardWithin(ms, done) {
  const deadline = Date.now() + ms;
  for (;;) {
    const text = readClipboard();
    if (done(text) || Date.now() > deadline) return text;
    await sleep(500);
  }
}

test('clipboard: a copied number is cleared after 30 s unless replaced', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'clipboard' });
  await signIn(app, service, '13500135000');

  await click(app, '添加证件');
  const dialog = await find(app, '[role=dialog]');
  await (await dialog.findElement(By.id('cert-name'))).sendKeys('我的身份证');
  await (await fieldInput(dialog, '身份证号（加密存储）')).sendKeys(NUMBER, '\uE007');
  await gone(app, '[role=dialog]');
  await find(app, '[data-testid=secret-value]');

  await t.test('the window refuses what is not one text of reasonable size, copying nothing', async () => {
    const before = readClipboard();
    for (const [args, why] of [
      [{}, /^invalid args `text` for command `copy_sensitive_text`: missing required key$/],
      [{ text: 42 }, /^invalid args `text` for command `copy_sensitive_text`: invalid type: expected a string$/],
      [
        { text: 'x'.repeat(1024 * 1024 + 1) },
        /^invalid args `text` for command `copy_sensitive_text`: too large: at most 1048576 bytes$/,
      ],
    ]) {
      const reply = await app.invoke('copy_sensitive_text', args);
      assert.match(String(reply.error), why);
    }
    assert.equal(readClipboard(), before);
  });

  /** Clicks the copy button and waits for its notice; returns when the click was made. */
  async function copy() {
    await (await find(app, '.secret-row button[aria-label^="复制 "]')).click();
    const at = Date.now();
    await waitFor(app, async () => (await texts(app, '[role=status] .notice-text')).includes(COPIED), 'the copy notice');
    return at;
  }

  await t.test('the latest copy stays for 30 s, then the clipboard is empty', async () => {
    const first = await copy();
    assert.equal(readClipboard(), NUMBER);
    // A second copy starts the wait again: the first one's 30 s pass without a clear.
    await sleep(15_000 - (Date.now() - first));
    const second = await copy();
    await sleep(CLEAR_AFTER_MS + 5_000 - (Date.now() - first));
    assert.equal(readClipboard(), NUMBER, 'cleared on the first copy\'s time although copied again');

    // Cleared: nobody owns the clipboard any more (or it is empty).
    const left = await clipboardWithin(second + 45_000 - Date.now(), (text) => !text);
    assert.ok(!left, `still on the clipboard 45 s after the latest copy: ${left}`);
    await app.screenshot('copied-and-cleared');
  });

  await t.test('what was copied afterwards survives the clearing time', async () => {
    const copied = await copy();
    assert.equal(readClipboard(), NUMBER);
    const other = await writeClipboard('别处复制的文字');
    t.after(() => other.stop());
    await sleep(CLEAR_AFTER_MS + 10_000 - (Date.now() - copied));
    assert.equal(readClipboard(), '别处复制的文字');
  });
});
