// A 复印件 end to end: add a photo of an identity card lying on a table, see its flat scan,
// move a corner on the original and save, mark it as the front, export the copy; the PDF on the
// desktop is A4 with the watermark as text, and its page is rendered to a picture to look at.
// Then a box is dragged over the number on the scan and the copy exported again: the page shows
// a solid box where the number was. The dialog is looked at in light and dark, large and small.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, artifactsDir, buildDir, useApp } from '../lib/harness.mjs';
import { act, click, closeNotices, find, gone, signIn, text, useAccountService, waitFor } from './support.mjs';

const MM_PER_INCH = 25.4;

/** A page of the PDF rendered in grey at `dpi`: its width, height and pixels. */
function renderedPage(pdf, dpi) {
  const prefix = path.join(artifactsDir, 'document-copy-covered-grey');
  execFileSync('pdftoppm', ['-gray', '-r', String(dpi), '-singlefile', pdf, prefix]);
  return readFile(`${prefix}.pgm`).then((pgm) => {
    const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString('latin1'));
    assert.ok(header, 'a binary PGM');
    const [whole, w, h] = header;
    return { width: Number(w), height: Number(h), pixels: pgm.subarray(whole.length) };
  });
}

/** The grey values of the page inside a rectangle given in millimetres. */
function pixelsIn(page, dpi, { x, y, width, height }) {
  const px = (mm) => Math.round((mm / MM_PER_INCH) * dpi);
  const out = [];
  for (let row = px(y); row < px(y + height); ++row) {
    for (let col = px(x); col < px(x + width); ++col) out.push(page.pixels[row * page.width + col]);
  }
  return out;
}

/** Opens the copy dialog's 遮盖 section and returns the dialog. */
async function openCovering(app) {
  await click(app, '导出复印件');
  const dialog = await find(app, '[role=dialog]');
  // The dialog is centred: it may still shift while its thumbnails and suggestions arrive, so
  // the click is made again until the part is open.
  await app.settle();
  await waitFor(
    app,
    async () => {
      const toggle = await dialog.findElement(By.css('.copy-cover-toggle'));
      if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
      return (await toggle.getAttribute('aria-expanded')) === 'true';
    },
    'open 遮盖',
  );
  await find(app, '.cover-image', '[role=dialog]');
  const image = await dialog.findElement(By.css('.cover-image'));
  await app.driver.wait(async () => (await image.getRect()).width > 0, 10000, 'the scan laid out');
  return dialog;
}

/** Screenshots at the usual size and at the window's smallest, back to the usual after. */
async function bothSizes(app, label) {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.settle();
  await app.screenshot(label);
  await app.driver.manage().window().setRect({ width: 800, height: 560 });
  await app.settle();
  await app.screenshot(`${label}-minimum`);
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.settle();
}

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
  await bothSizes(app, 'copy-dialog');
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

  // The number as recognition finds it on the scan, in fractions of the scan.
  const scanUrl = await app.call('get_cert_image', { imageId: after.id, thumbnail: false });
  const read = await app.call('ocr_recognize', { imageBytes: scanUrl.slice(scanUrl.indexOf(',') + 1) });
  const number = photo.fields['身份证号'];
  const line = read.blocks.find((b) => b.box && /[0-9X]{15,}/.test(b.text.replace(/\s/g, '')));
  assert.ok(line, `the number read on the scan: ${read.blocks.map((b) => b.text).join(' | ')}`);
  const pad = 0.015;
  const target = {
    x: Math.max(0, line.box.left / read.imageWidth - pad),
    y: Math.max(0, line.box.top / read.imageHeight - pad),
    right: Math.min(1, (line.box.left + line.box.width) / read.imageWidth + pad),
    bottom: Math.min(1, (line.box.top + line.box.height) / read.imageHeight + pad),
  };

  // Dragged over it with the mouse in the dialog, then exported again.
  await closeNotices(app);
  const coverDialog = await openCovering(app);
  const image = await coverDialog.findElement(By.css('.cover-image'));
  await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', image);
  await app.settle();
  const rect = await image.getRect();
  const offset = (fx, fy) => ({
    origin: image,
    x: Math.round((fx - 0.5) * rect.width),
    y: Math.round((fy - 0.5) * rect.height),
  });
  await app.driver
    .actions()
    .move(offset(target.x, target.y))
    .press()
    .move(offset((target.x + target.right) / 2, (target.y + target.bottom) / 2))
    .move(offset(target.right, target.bottom))
    .release()
    .perform();
  const drawn = await find(app, '[data-testid=cover-box-0]', '[role=dialog]');
  t.diagnostic(`box: ${await drawn.getAttribute('aria-label')}`);
  await bothSizes(app, 'copy-cover');
  await click(app, '导出', '[role=dialog]');
  await gone(app, '[role=dialog]');
  await text(app, '打开所在文件夹', 'button');

  const covered = (await readdir(app.dirs.desktop)).filter((n) => /_2\.pdf$/.test(n));
  assert.equal(covered.length, 1, `${await readdir(app.dirs.desktop)}`);
  const coveredPdf = path.join(app.dirs.desktop, covered[0]);
  const coveredWords = execFileSync('pdftotext', ['-raw', '-enc', 'UTF-8', coveredPdf, '-']).toString();
  assert.ok(!coveredWords.replace(/\s/g, '').includes(number), 'the number is not text in the copy');
  execFileSync('pdftoppm', ['-png', '-r', '100', '-singlefile', coveredPdf, path.join(artifactsDir, 'document-copy-covered-page')]);

  // One card on the page, centred at 85.6 × 54.0 mm (turned with the scan when it stands).
  const stands = read.imageHeight > read.imageWidth;
  const card = stands ? { width: 54.0, height: 85.6 } : { width: 85.6, height: 54.0 };
  const cardX = (210 - card.width) / 2;
  const cardY = (297 - card.height) / 2;
  const inset = 0.8; // mm kept clear of the box's drawn edges
  const boxMm = {
    x: cardX + target.x * card.width + inset,
    y: cardY + target.y * card.height + inset,
    width: (target.right - target.x) * card.width - 2 * inset,
    height: (target.bottom - target.y) * card.height - 2 * inset,
  };
  const dpi = 150;
  const page = await renderedPage(coveredPdf, dpi);
  const inside = pixelsIn(page, dpi, boxMm);
  assert.ok(inside.length > 100, 'the box covers a measurable area');
  // Solid: nothing of the card shows through, only the watermark's dark red over black.
  assert.ok(Math.max(...inside) < 90, `brightest inside the box: ${Math.max(...inside)}`);
  const whole = pixelsIn(page, dpi, { x: cardX + 2, y: cardY + 2, width: card.width - 4, height: card.height - 4 });
  const mean = (v) => v.reduce((a, b) => a + b, 0) / v.length;
  assert.ok(mean(whole) > mean(inside) + 60, `card ${mean(whole)}, box ${mean(inside)}`);
});

test('the copy dialog in the dark theme', async (t) => {
  const photo = await cardPhoto(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'document-copy-dark', env: { GTK_THEME: 'Adwaita:dark' } });
  await signIn(app, service, '13700137011');

  await click(app, '添加证件');
  const dialog = await find(app, '[role=dialog]');
  await dialog.findElement(By.xpath(".//select[@id='cert-type']/option[normalize-space(.)='身份证']")).click();
  await (await dialog.findElement(By.id('cert-name'))).sendKeys('深色复印件');
  await click(app, '保存', dialog);
  await gone(app, '[role=dialog]');
  await text(app, '深色复印件', 'h1');
  await (await app.driver.findElement(By.css('[data-testid=add-photo-file]'))).sendKeys(photo.file);
  await waitFor(
    app,
    async () => (await app.call('list_certs', {})).find((c) => c.name === '深色复印件')?.images?.[0]?.hasScan,
    'the scan',
  );
  await closeNotices(app);

  const copy = await openCovering(app);
  await click(app, '添加遮盖框', '[role=dialog]');
  await find(app, '[data-testid=cover-box-0]', '[role=dialog]');
  const size = await copy.findElement(By.css('.copy-size select'));
  await size.findElement(By.xpath(".//option[normalize-space(.)='自定义尺寸']")).click();
  await find(app, '.copy-custom-size input', '[role=dialog]');
  await bothSizes(app, 'copy-dialog-dark');
  await click(app, '取消', '[role=dialog]');
  await gone(app, '[role=dialog]');
});
