// A document photo end to end: choose a generated identity-card photo in the new-certificate
// dialog, see the recognised proposals, save, see the thumbnail, open the photo; afterwards no
// file under the data folder holds the photo's bytes or the recognised number in clear.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, useApp } from '../lib/harness.mjs';
import { act, click, fieldInput, find, gone, identityCardPhoto, signIn, text, useAccountService } from './support.mjs';

async function filesUnder(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await filesUnder(p)));
    else if (entry.isFile()) out.push(p);
  }
  return out;
}

test('a document photo: recognise, save, thumbnail, open, nothing in clear at rest', async (t) => {
  const photo = await identityCardPhoto(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'certificate-photo' });
  await signIn(app, service, '13700137000');

  await click(app, '添加证件');
  const dialog = await find(app, '[role=dialog]');
  await dialog.findElement(By.xpath(".//select[@id='cert-type']/option[normalize-space(.)='身份证']")).click();
  await (await dialog.findElement(By.id('cert-name'))).sendKeys('拍照录入');

  // The file chooser's input receives the path, as choosing the file in the chooser does.
  const chooser = await dialog.findElement(By.css('[data-testid=recognize-file]'));
  await chooser.sendKeys(photo.file);
  // The proposals are filled in first; the busy line goes once the other types have been tried.
  await app.driver.wait(
    async () => (await dialog.findElements(By.xpath(".//*[normalize-space(.)='识别结果，请核对']"))).length > 0,
    120000,
    'proposals',
  );
  await app.driver.wait(
    async () => (await dialog.findElements(By.xpath(".//*[normalize-space(.)='正在识别…']"))).length === 0,
    30000,
    'recognition finished',
  );
  const recognisedNumber = await (await fieldInput(dialog, '身份证号（加密存储）')).getAttribute('value');
  t.diagnostic(`recognised number: ${recognisedNumber} (printed: ${photo.fields['身份证号']})`);
  // The photo is shown beside the proposals while they wait to be checked.
  await find(app, '[data-testid=photo-beside] img', dialog);
  await app.screenshot('proposals');

  // Escape on the changed dialog asks before dropping anything; keep editing.
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  const question = await find(app, '[role=alertdialog]');
  assert.equal(await (await question.findElement(By.css('h2'))).getText(), '放弃未保存的更改？');
  await app.screenshot('discard-question');
  await click(app, '继续编辑', question);
  await gone(app, '[role=alertdialog]');

  await click(app, '全部确认', dialog);
  await click(app, '保存', dialog);
  await gone(app, '[role=dialog]');
  await text(app, '拍照录入', 'h1');

  // The thumbnail appears, and opens the photo over the window; Esc closes it.
  const thumb = await find(app, '[data-testid=photo-thumb] img');
  await app.driver.wait(async () => (await thumb.getAttribute('src')).startsWith('data:image/jpeg;base64,'), 10000);
  const size = await app.driver.executeScript(
    'const i = arguments[0]; return [i.naturalWidth, i.naturalHeight];',
    thumb,
  );
  assert.ok(Math.max(...size) <= 320 && Math.max(...size) > 0, `thumbnail ${size}`);
  await act(app, async () => (await app.driver.findElement(By.css('button[aria-label="查看照片 1"]'))).click(), 'open the photo');
  const overlay = await find(app, '[role=dialog][aria-label=照片]');
  const full = await overlay.findElement(By.css('img'));
  await app.driver.wait(async () => (await app.driver.executeScript('return arguments[0].naturalWidth;', full)) > 320, 10000);
  await app.settle();
  await app.screenshot('photo-open');
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await gone(app, '[role=dialog][aria-label=照片]');

  // At rest: neither the photo's bytes nor the number anywhere under the data folder.
  const photoBytes = await readFile(photo.file);
  const middle = photoBytes.subarray(photoBytes.length >> 1, (photoBytes.length >> 1) + 64);
  const needles = [middle, Buffer.from(photo.fields['身份证号'])];
  if (recognisedNumber.length >= 6) needles.push(Buffer.from(recognisedNumber));
  const files = await filesUnder(app.dirs.appData);
  assert.ok(files.some((f) => f.includes(`${path.sep}images${path.sep}`)), 'the photo is stored as files');
  for (const f of files) {
    const content = await readFile(f);
    for (const needle of needles) {
      assert.equal(content.indexOf(needle), -1, `${path.relative(app.dirs.appData, f)} holds data in clear`);
    }
  }
});

test('an image pasted from the desktop clipboard is recognised', async (t) => {
  const photo = await identityCardPhoto(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'certificate-paste' });
  await signIn(app, service, '13700137001');

  await click(app, '添加证件');
  const dialog = await find(app, '[role=dialog]');
  // xclip owns the CLIPBOARD selection with the picture until it is stopped.
  const type = photo.file.endsWith('.png') ? 'image/png' : 'image/jpeg';
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i', photo.file], {
    stdio: 'ignore',
  });
  t.after(() => owner.kill());
  const offered = () => {
    try {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS']).toString().includes(type);
    } catch {
      return false; // not owned yet
    }
  };
  await app.driver.wait(offered, 10000, 'the picture on the clipboard');

  const name = await dialog.findElement(By.id('cert-name'));
  await name.click();
  await name.sendKeys(Key.chord(Key.CONTROL, 'v'));
  await app.driver.wait(
    async () => (await dialog.findElements(By.xpath(".//*[normalize-space(.)='识别结果，请核对']"))).length > 0,
    120000,
    'proposals from the pasted picture',
  );
  // The picture went to recognition, not into the focused input.
  assert.equal(await name.getAttribute('value'), '');
  await find(app, '[data-testid=photo-beside] img', dialog);
  await app.screenshot('pasted-proposals');
});
