// A 复印件 end to end: add a photo of an identity card lying on a table, see its flat scan,
// move a corner on the original and save, mark it as the front, export the copy; the PDF on the
// desktop is A4 with the watermark as text, and its page is rendered to a picture to look at.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, artifactsDir, buildDir, useApp } from '../lib/harness.mjs';
import { act, click, closeNotices, find, gone, signIn, text, useAccountService, waitFor } from './support.mjs';

/** One generated identity card photographed in perspective on a table. */
async function cardPhoto(t) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zennick-copy-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  execFileSync(path.join(buildDir, 'zennick-ocr-docgen'), ['--out', dir, '--count', '12', '--seed', '5', '--kind', 'photo']);
  const manifest = (await readFile(path.join(dir, 'manifest.jsonl'), 'utf8'))
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  const card = manifest.find((m) => m.type === '身份证');
  assert.ok(card, 'the generator made an identity card');
  return { file: path.join(dir, card.file), fields: Object.fromEntries(card.fields) };
}

test('a copy: photo, scan, corner moved, front marked, watermarked A4 PDF', async (t) => {
  const photo = await cardPhoto(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'document-copy' });
  await signIn(app, service, '13700137010');

  await click(app, '添加证件');
  const dialog = await find(app, '[role=dialog]');
  await dialog.findElement(By.xpath(".//select[@id='cert-type']/option[normalize-space(.)='身份证']")).click();
  await (await dialog.findElement(By.id('cert-name'))).sendKeys('复印件测试');
  await click(app, '保存', dialog);
  await gone(app, '[role=dialog]');
  await text(app, '复印件测试', 'h1');

  // The photo is added; its scan is made in the background and then shown as the thumbnail.
  await (await app.driver.findElement(By.css('[data-testid=add-photo-file]'))).sendKeys(photo.file);
  const scanned = async () => {
    const certs = await app.call('list_certs', {});
    return certs.find((c) => c.name === '复印件测试')?.images?.[0];
  };
  await waitFor(app, async () => (await scanned())?.hasScan === true, 'the scan');
  const before = await scanned();
  t.diagnostic(`corners found: ${JSON.stringify(before.corners)}`);
  await find(app, '[data-testid=photo-thumb] img');
  await closeNotices(app);
  await app.settle();
  await app.screenshot('scan-thumbnail');

  // The overlay shows the scan; 查看原图 the photo as taken.
  await act(app, async () => (await app.driver.findElement(By.css('button[aria-label="查看照片 1"]'))).click(), 'open');
  const overlay = await find(app, '[role=dialog][aria-label=照片]');
  await app.settle();
  await app.screenshot('scan-open');
  await click(app, '查看原图', '[role=dialog][aria-label=照片]');
  await find(app, 'img[alt=证件照片原图]');
  await app.settle();
  await app.screenshot('original-open');
  assert.ok(overlay);

  // 调整边角: the top-left corner moved right with the keyboard, then saved.
  await click(app, '调整边角', '[role=dialog][aria-label=照片]');
  const editor = await find(app, '[role=dialog][aria-labelledby=corner-title]');
  const handle = await editor.findElement(By.css('[data-testid=corner-0]'));
  await app.driver.wait(async () => (await handle.getRect()).x > 0, 10000, 'the original laid out');
  await handle.click();
  await app.driver.actions().sendKeys(Key.SHIFT, Key.ARROW_RIGHT, Key.ARROW_RIGHT, Key.SHIFT).perform();
  await app.settle();
  await app.screenshot('corner-editor');
  await app.driver.manage().window().setRect({ width: 800, height: 560 });
  await app.settle();
  await app.screenshot('corner-editor-minimum');
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await click(app, '保存', '[role=dialog][aria-labelledby=corner-title]');
  await gone(app, '[role=dialog][aria-labelledby=corner-title]');
  await text(app, '扫描件已更新');
  const after = await scanned();
  assert.ok(after.corners[0].x > before.corners[0].x, `moved: ${JSON.stringify(after.corners[0])}`);
  assert.deepEqual(after.corners.slice(1), before.corners.slice(1));

  // Marked as the front, then exported with a purpose.
  const side = await find(app, 'select[aria-label="照片 1 是哪一面"]');
  await side.findElement(By.xpath(".//option[normalize-space(.)='正面']")).click();
  await waitFor(app, async () => (await scanned()).side === 'front', 'the side stored');
  await closeNotices(app);
  await click(app, '导出复印件');
  const copyDialog = await find(app, '[role=dialog]');
  const purpose = await copyDialog.findElement(By.css('input[type=text]'));
  await purpose.clear();
  await purpose.sendKeys('仅供租房使用，他用无效');
  await app.settle();
  await app.screenshot('copy-dialog');
  await click(app, '导出', '[role=dialog]');
  await gone(app, '[role=dialog]');
  await text(app, '打开所在文件夹', 'button');
  await app.settle();
  await app.screenshot('copy-exported');

  const names = (await readdir(app.dirs.desktop)).filter((n) => n.endsWith('.pdf'));
  assert.equal(names.length, 1, `${names}`);
  assert.match(names[0], /^复印件测试_身份证_复印件_\d{8}\.pdf$/);
  const pdf = path.join(app.dirs.desktop, names[0]);
  const info = execFileSync('pdfinfo', [pdf]).toString();
  assert.match(info, /Page size:\s+595\.2\d* x 841\.8\d* pts \(A4\)/);
  const words = execFileSync('pdftotext', ['-raw', '-enc', 'UTF-8', pdf, '-']).toString();
  assert.ok(words.includes('仅供租房使用，他用无效'), words.slice(0, 200));
  // The rendered page, to look at beside the screenshots.
  execFileSync('pdftoppm', ['-png', '-r', '100', '-singlefile', pdf, path.join(artifactsDir, 'document-copy-page')]);
});
