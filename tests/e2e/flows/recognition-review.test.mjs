// Checking recognised values against the photo in the real window: the photo beside the
// proposals, the line a focused field was read from outlined on it (light and dark, at the
// usual and the smallest window size), 全部确认 and save; the characters the recogniser was
// unsure of marked in the proposals (light and dark); a dropped picture; a field renamed in the
// type editor still filled by recognition under its old printed name.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { By, useApp } from '../lib/harness.mjs';
import {
  act,
  click,
  fieldInput,
  find,
  gone,
  documentPhotos,
  identityCardPhoto,
  signIn,
  text,
  typeInto,
  useAccountService,
} from './support.mjs';

const PROPOSAL = "//*[normalize-space(.)='识别结果，请核对']";

/** Opens the new-certificate dialog on the identity card type; returns the dialog. */
async function newIdentityCard(app) {
  await click(app, '添加证件');
  const dialog = await find(app, '[role=dialog]');
  await act(
    app,
    async () => dialog.findElement(By.xpath(".//select[@id='cert-type']/option[normalize-space(.)='身份证']")).click(),
    'choose 身份证',
  );
  return dialog;
}

/** Waits until recognition has filled in proposals and finished trying the other types. */
async function proposalsShown(app) {
  // Looked up from the page each time: the dialog is found again if it was drawn anew.
  const count = async (xpath) => (await app.driver.findElements(By.xpath(`//*[@role='dialog']${xpath}`))).length;
  await app.driver.wait(async () => (await count(PROPOSAL)) > 0, 120000, 'proposals');
  await app.driver.wait(async () => (await count("//*[normalize-space(.)='正在识别…']")) === 0, 30000, 'recognition finished');
}

/** The open dialog, found afresh. */
const openDialog = (app) => find(app, '[role=dialog]');

/** The outline's and the photo's rectangles on the page, and the photo's natural size. */
async function outlineOnPhoto(app) {
  return app.driver.executeScript(`
    const img = document.querySelector('[data-testid=photo-beside] img');
    const mark = document.querySelector('[data-testid=photo-highlight]');
    if (!img || !mark || !img.complete) return null;
    const r = (e) => { const b = e.getBoundingClientRect(); return { left: b.left, top: b.top, width: b.width, height: b.height }; };
    const view = document.querySelector('.photo-beside-view').getBoundingClientRect();
    return { img: r(img), mark: r(mark), view: { left: view.left, top: view.top, right: view.right, bottom: view.bottom },
             natural: [img.naturalWidth, img.naturalHeight] };`);
}

/** What the core reads from the photo: its lines with their boxes, and the matches for 身份证. */
async function coreReading(app, file) {
  const bytes = (await readFile(file)).toString('base64');
  const ocr = await app.call('ocr_recognize', { imageBytes: bytes });
  const types = await app.call('list_cert_types');
  const idCard = types.find((t) => t.name === '身份证');
  const matched = await app.call('ocr_match_fields', { ocrText: ocr.text, typeId: idCard.id });
  return { ocr, idCard, matched };
}

/** Asserts that the middle of the outline lies inside the visible part of the photo. */
function assertInView(placed, size) {
  const centre = { x: placed.mark.left + placed.mark.width / 2, y: placed.mark.top + placed.mark.height / 2 };
  assert.ok(centre.x > placed.view.left && centre.x < placed.view.right, `outline in view across at ${size}`);
  assert.ok(centre.y > placed.view.top && centre.y < placed.view.bottom, `outline in view down at ${size}`);
}

async function resize(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.driver.wait(
    async () => (await app.driver.executeScript('return [innerWidth, innerHeight];')).join() === `${width},${height}`,
    10000,
    `window at ${width}×${height}`,
  ).catch(() => {}); // the window manager may add decorations; the screenshot shows what it got
  await app.settle();
}

for (const theme of ['light', 'dark']) {
  test(`the photo beside the proposals, the focused field's line outlined (${theme})`, async (t) => {
    const photo = await identityCardPhoto(t);
    const service = await useAccountService(t);
    const app = await useApp(t, {
      name: `recognition-review-${theme}`,
      env: theme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {},
    });
    await signIn(app, service, theme === 'dark' ? '13700137011' : '13700137010');
    await resize(app, 1280, 800);
    const { ocr, idCard, matched } = await coreReading(app, photo.file);
    assert.ok(ocr.imageWidth > 0 && ocr.imageHeight > 0, 'the core knows the photo size');
    const nameMatch = matched.matches.find((m) => m.fieldName === '姓名');
    assert.ok(nameMatch, `the name is read: ${JSON.stringify(matched.matches)}`);
    const nameBox = ocr.blocks[nameMatch.line].box;
    assert.ok(nameBox, 'the name line has its box');
    assert.ok(idCard.fields.some((f) => f.fieldName === '姓名'));

    const dialog = await newIdentityCard(app);
    await (await dialog.findElement(By.css('[data-testid=recognize-file]'))).sendKeys(photo.file);
    await proposalsShown(app);
    await find(app, '[role=dialog] [data-testid=photo-beside] img');
    assert.equal((await app.driver.findElements(By.css('[data-testid=photo-highlight]'))).length, 0);

    // Focusing the proposed name outlines its line where the core read it, in view.
    await (await fieldInput(await openDialog(app), '姓名')).click();
    await find(app, '[data-testid=photo-highlight]');
    let placed = null;
    await app.driver.wait(async () => (placed = await outlineOnPhoto(app)) !== null, 10000, 'photo loaded');
    await app.settle();
    placed = await outlineOnPhoto(app);
    assert.deepEqual(placed.natural, [ocr.imageWidth, ocr.imageHeight], 'the page shows the picture the boxes refer to');
    const scale = placed.img.width / ocr.imageWidth;
    const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 2, `${what}: ${a} vs ${b}`);
    near(placed.mark.left - placed.img.left, nameBox.left * scale, 'left');
    near(placed.mark.top - placed.img.top, nameBox.top * (placed.img.height / ocr.imageHeight), 'top');
    near(placed.mark.width, nameBox.width * scale, 'width');
    near(placed.mark.height, nameBox.height * (placed.img.height / ocr.imageHeight), 'height');
    // Zoomed and scrolled so the outlined line is inside the visible part of the photo.
    assertInView(placed, '1280×800');
    await app.screenshot(`outlined-1280x800-${theme}`);

    // At the smallest window the photo goes above the form; the line is brought back into view.
    await resize(app, 800, 560);
    await app.driver.wait(
      async () => {
        const now = await outlineOnPhoto(app);
        const y = now.mark.top + now.mark.height / 2;
        const x = now.mark.left + now.mark.width / 2;
        return x > now.view.left && x < now.view.right && y > now.view.top && y < now.view.bottom;
      },
      10000,
      'outline in view at 800×560',
    );
    await app.screenshot(`outlined-800x560-${theme}`);
    await resize(app, 1280, 800);

    // Another field's line; then the name input loses it to a field that was not proposed.
    await (await fieldInput(await openDialog(app), '名称')).click();
    await gone(app, '[data-testid=photo-highlight]');

    await click(app, '全部确认', '[role=dialog]');
    assert.equal((await app.driver.findElements(By.xpath(`//*[@role='dialog']${PROPOSAL}`))).length, 0);
    await typeInto(await fieldInput(await openDialog(app), '名称'), `核对 ${theme}`);
    await click(app, '保存', '[role=dialog]');
    await gone(app, '[role=dialog]');
    await text(app, `核对 ${theme}`, 'h1');
  });
}

/** The runs of each line the core was unsure of, as the page sends them for matching. */
const unsureLines = (ocr) =>
  ocr.blocks.flatMap((b, line) => (b.uncertain ?? []).map((s) => ({ line, start: s.start, length: s.length })));

for (const theme of ['light', 'dark']) {
  test(`the characters the recogniser was unsure of are marked in the proposals (${theme})`, async (t) => {
    const service = await useAccountService(t);
    const app = await useApp(t, {
      name: `recognition-unsure-${theme}`,
      env: theme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {},
    });
    await signIn(app, service, theme === 'dark' ? '13700137016' : '13700137015');
    await resize(app, 1280, 800);
    const types = await app.call('list_cert_types');
    // The first of the generator's photos whose reading the core is unsure of in a value it
    // proposes for the document's type.
    let chosen = null;
    for (const doc of await documentPhotos(t, 40, 47)) {
      const type = types.find((ty) => ty.name === doc.type);
      const ocr = await app.call('ocr_recognize', { imageBytes: (await readFile(doc.file)).toString('base64') });
      const uncertain = unsureLines(ocr);
      const matched = await app.call('ocr_match_fields', { ocrText: ocr.text, typeId: type.id, uncertain });
      // A field with a list of options shows the option chosen, not the text read.
      const typed = (m) => type.fields.find((f) => f.id === m.fieldId)?.fieldType !== 'select';
      const unsure = matched.matches.find((m) => (m.uncertain ?? []).length > 0 && typed(m));
      if (unsure) {
        chosen = { doc, unsure };
        break;
      }
    }
    assert.ok(chosen, 'one of the photos is read with an unsure character in a proposal');
    const { doc, unsure } = chosen;

    await click(app, '添加证件');
    const dialog = await find(app, '[role=dialog]');
    await act(
      app,
      async () =>
        dialog.findElement(By.xpath(`.//select[@id='cert-type']/option[normalize-space(.)='${doc.type}']`)).click(),
      `choose ${doc.type}`,
    );
    await (await dialog.findElement(By.css('[data-testid=recognize-file]'))).sendKeys(doc.file);
    await proposalsShown(app);
    // The field's note shows the value with its unsure characters marked and says how many.
    const input = await fieldInput(await openDialog(app), unsure.fieldName);
    const noteId = (await input.getAttribute('aria-describedby')).split(' ').find((id) => id.endsWith('-proposal'));
    const note = await find(app, `#${noteId}`);
    const marks = await note.findElements(By.css('mark.uncertain-char'));
    assert.ok(marks.length > 0, `${unsure.fieldName} has marks`);
    assert.equal(await marks[0].getAttribute('title'), '可能识别有误');
    const count = unsure.uncertain.reduce((n, s) => n + s.length, 0);
    const said = await (await note.findElement(By.css('.uncertain-count'))).getText();
    // A date shown in another form may mark more of it than was read unsure.
    assert.match(said, /^\d+ 个字符可能识别有误$/);
    assert.ok(Number.parseInt(said, 10) >= count, `${said} for ${count} unsure`);
    // The mark stands out from the text: a wavy underline in the warning colour.
    const style = await app.driver.executeScript(
      `const s = getComputedStyle(arguments[0]);
       return { line: s.textDecorationLine, style: s.textDecorationStyle, color: s.textDecorationColor, text: s.color };`,
      marks[0],
    );
    assert.equal(style.line, 'underline');
    assert.equal(style.style, 'wavy');
    assert.notEqual(style.color, style.text, 'the underline has its own colour');
    await input.click();
    await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', note);
    await app.screenshot(`unsure-marked-1280x800-${theme}`);
    await resize(app, 800, 560);
    await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', note);
    await app.screenshot(`unsure-marked-800x560-${theme}`);
    await resize(app, 1280, 800);

    // Confirming the proposal takes its marks away with the note.
    await act(app, async () => (await note.findElement(By.xpath(".//button[normalize-space(.)='确认']"))).click(), '确认');
    await gone(app, `#${noteId}`);
  });
}

test('a picture dropped on the dialog is recognised', async (t) => {
  const photo = await identityCardPhoto(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'recognition-drop' });
  await signIn(app, service, '13700137012');
  const dialog = await newIdentityCard(app);
  // WebDriver cannot drag from a file manager; WebKit hands a dropped file to the page as a drop
  // event carrying it, which is what is sent here, over the dialog's form.
  const bytes = (await readFile(photo.file)).toString('base64');
  const type = photo.file.endsWith('.png') ? 'image/png' : 'image/jpeg';
  const accepted = await app.driver.executeScript(
    `const [b64, type, target] = arguments;
     const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
     const data = new DataTransfer();
     data.items.add(new File([bytes], 'card', { type }));
     const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
     target.dispatchEvent(over);
     target.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
     return over.defaultPrevented;`,
    bytes,
    type,
    await dialog.findElement(By.css('form')),
  );
  assert.equal(accepted, true, 'the dialog takes files dragged over it');
  await proposalsShown(app);
  await find(app, '[role=dialog] [data-testid=photo-beside] img');
});

test('a field renamed in the type editor is still filled from its old printed name', async (t) => {
  const photo = await identityCardPhoto(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'recognition-alias' });
  await signIn(app, service, '13700137013');

  await click(app, '管理类型');
  await text(app, '证件类型管理', 'h1');
  await act(
    app,
    async () => (await app.driver.findElement(By.css('button[aria-label="编辑类型 身份证"]'))).click(),
    'edit 身份证',
  );
  const editor = await find(app, '[role=dialog]');
  const address = await act(
    app,
    async () => {
      for (const input of await editor.findElements(By.css('.field-name-input'))) {
        if ((await input.getAttribute('value')) === '住址') return input;
      }
      throw new Error('no 住址 field');
    },
    'the 住址 field',
  );
  await typeInto(address, '户籍地址');
  await (await editor.findElement(By.id('type-name'))).click(); // leaving the input renames
  const aliases = await find(app, 'input[aria-label="户籍地址的识别别名"]', editor);
  assert.equal(await aliases.getAttribute('value'), '住址');
  await app.screenshot('renamed-field-aliases');
  await click(app, '保存', editor);
  await gone(app, '[role=dialog]');

  await click(app, '返回列表');
  const dialog = await newIdentityCard(app);
  await (await dialog.findElement(By.css('[data-testid=recognize-file]'))).sendKeys(photo.file);
  await proposalsShown(app);
  const filled = await (await fieldInput(await openDialog(app), '户籍地址')).getAttribute('value');
  const printed = photo.fields['住址'];
  assert.ok(filled.length > 0 && printed.startsWith(filled.slice(0, 4)), `户籍地址 "${filled}" from "${printed}"`);
});

test('a long name cut short shows whole on keyboard focus', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'long-names' });
  await signIn(app, service, '13700137014');
  const typeName = '很长的证件类型名称'.repeat(8);
  const certName = '很长的证件名称'.repeat(60);
  const type = await app.call('create_cert_type', { name: typeName, fields: [] });
  await app.call('create_cert', { typeId: type.id, name: certName, notes: '', values: [] });
  // The list is read again when the page is opened again.
  await click(app, '简历管理');
  await click(app, '证件管理');
  const card = await find(app, '[data-testid=cert-card]');

  const cut = (css) =>
    app.driver.executeScript(
      'const e = document.querySelector(arguments[0]); return e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1;',
      css,
    );
  assert.equal(await cut('.cert-card-badge'), true, 'the type name is cut on the card');
  assert.equal(await cut('.card-title'), true, 'the name is cut to a few lines on the card');
  // Keyboard focus on the card shows its type name whole.
  await app.driver.executeScript('arguments[0].focus({ focusVisible: true });', card);
  await app.driver.actions().sendKeys('\uE004').perform(); // Tab away and back by keyboard
  await app.driver.actions().keyDown('\uE008').sendKeys('\uE004').keyUp('\uE008').perform();
  await app.settle();
  assert.equal(await app.driver.executeScript('return document.activeElement?.dataset.testid;'), 'cert-card');
  assert.equal(await cut('.cert-card-badge'), false, 'the focused card shows the type name whole');
  assert.equal(await cut('.card-title'), false, 'and the name');
  await app.screenshot('card-focused');

  await app.driver.actions().sendKeys('\uE007').perform(); // Enter opens the detail view
  await find(app, '.clipped-lines');
  assert.equal(await cut('.clipped-lines'), true, 'the long name is cut in the detail view');
  await app.driver.actions().sendKeys('\uE004').perform(); // from the heading to the name
  await app.settle();
  assert.equal(await app.driver.executeScript('return document.activeElement?.className;'), 'clipped-lines');
  assert.equal(await cut('.clipped-lines'), false, 'the focused name shows whole');
  await app.screenshot('detail-name-focused');
});
