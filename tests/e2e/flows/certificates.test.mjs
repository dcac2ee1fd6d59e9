// Certificates end to end: create an identity card with an encrypted number, find it by search
// and type filter, read it in the detail view, edit it and delete it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { By, useApp } from '../lib/harness.mjs';
import { act, click, find, gone, signIn, text, texts, typeInto, useAccountService } from './support.mjs';

const NUMBER = '11010119900101123X';
const NEW_NUMBER = '110101199001011235';

/** Rows of the database file, read beside the running application. */
function query(app, sql) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', path.join(app.dirs.appData, 'zennick.db'), sql]);
  return JSON.parse(out.toString() || '[]');
}

async function fieldInput(app, dialog, label) {
  // Each field's label names its input through `for`.
  const labelEl = await dialog.findElement(By.xpath(`.//label[normalize-space(.)='${label}']`));
  return dialog.findElement(By.id(await labelEl.getAttribute('for')));
}

async function chooseFilter(app, label) {
  await app.driver.findElement(By.xpath(`//select[contains(@class,'filter-select')]/option[normalize-space(.)='${label}']`)).click();
}

test('certificates: create, find, read, edit, delete', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'certificates' });
  await signIn(app, service, '13900139000');

  await t.test('a new identity card is saved with its number encrypted', async () => {
    await click(app, '添加证件');
    const dialog = await find(app, '[role=dialog]');
    await text(app, '新建证件');
    // Without a type filter the dialog starts on the identity card.
    const type = await dialog.findElement(By.id('cert-type'));
    assert.equal(await (await type.findElement(By.css('option:checked'))).getText(), '身份证');
    await (await dialog.findElement(By.id('cert-name'))).sendKeys('我的身份证');
    await (await fieldInput(app, dialog, '姓名')).sendKeys('张三');
    const number = await fieldInput(app, dialog, '身份证号（加密存储）');
    assert.equal(await number.getAttribute('type'), 'password');
    await number.sendKeys(NUMBER);
    await (await fieldInput(app, dialog, '住址')).sendKeys('北京市朝阳区');
    await (await dialog.findElement(By.id('cert-notes'))).sendKeys('<b>不是标记</b> & "引号"');
    await app.screenshot('new-certificate-dialog');
    await click(app, '保存', '[role=dialog]');
    await gone(app, '[role=dialog]');

    // The page shows the new certificate's detail view.
    await text(app, '我的身份证', 'h1');
    const rows = query(app, 'SELECT value_text, is_encrypted FROM cert_field_value WHERE is_encrypted = 1');
    assert.equal(rows.length, 1);
    assert.notEqual(rows[0].value_text, NUMBER);
    assert.ok(!rows[0].value_text.includes(NUMBER.slice(0, 8)), 'the stored number is not plain text');
  });

  await t.test('the detail view masks the number, shows it in monospace on request, and the notes as text', async () => {
    await text(app, `•••• 后四位 ${NUMBER.slice(-4)}`, 'div');
    assert.doesNotMatch(await app.driver.findElement(By.css('body')).getText(), new RegExp(NUMBER));
    await act(app, async () => (await app.driver.findElement(By.css('.secret-row button[aria-label^="显示 "]'))).click(), '显示');
    const value = await find(app, '[data-testid=secret-value]');
    // Grouped 6-8-4 for reading.
    assert.equal(await value.getText(), `${NUMBER.slice(0, 6)} ${NUMBER.slice(6, 14)} ${NUMBER.slice(14)}`);
    const font = await app.driver.executeScript('return getComputedStyle(arguments[0]).fontFamily;', value);
    assert.match(font, /JetBrains Mono|monospace/);
    const nameValue = await text(app, '张三', 'div');
    const plainFont = await app.driver.executeScript('return getComputedStyle(arguments[0]).fontFamily;', nameValue);
    assert.doesNotMatch(plainFont, /monospace/);
    await text(app, '<b>不是标记</b> & "引号"', 'div');
    assert.equal(await app.driver.executeScript('return document.querySelectorAll(".notes-text b").length;'), 0);
    const labels = await texts(app, '.value-label');
    assert.ok(labels.includes('身份证号（加密存储）') && labels.includes('住址'), labels.join(','));
    await app.screenshot('certificate-detail');
  });

  await t.test('search and type filter narrow the list', async () => {
    await click(app, '返回列表');
    // A second certificate of another type, with a Latin name.
    await click(app, '添加证件');
    const dialog = await find(app, '[role=dialog]');
    await dialog.findElement(By.xpath(".//select[@id='cert-type']/option[normalize-space(.)='护照']")).click();
    await (await dialog.findElement(By.id('cert-name'))).sendKeys('Travel Passport');
    await (await fieldInput(app, dialog, '护照号（加密存储）')).sendKeys('E12345678');
    await click(app, '保存', '[role=dialog]');
    await gone(app, '[role=dialog]');
    await text(app, 'Travel Passport', 'h1');
    await click(app, '返回列表');

    await app.driver.wait(async () => (await texts(app, '.card-title')).length === 2, 10000);
    assert.deepEqual((await texts(app, '.card-title')).sort(), ['Travel Passport', '我的身份证']);
    await app.screenshot('certificate-list');

    const search = await find(app, 'input[placeholder="搜索证件..."]');
    await search.sendKeys('TRAVEL');
    assert.deepEqual(await texts(app, '.card-title'), ['Travel Passport']);
    await typeInto(search, '身份');
    assert.deepEqual(await texts(app, '.card-title'), ['我的身份证']);
    await app.screenshot('certificate-search');
    await typeInto(search, 'E1234'); // a field value is not searched
    await text(app, '没有找到匹配的证件');
    await typeInto(search, '');

    await chooseFilter(app, '护照');
    await app.driver.wait(async () => (await texts(app, '.card-title')).join() === 'Travel Passport', 10000);
    await app.screenshot('certificate-filter');
    await chooseFilter(app, '全部类型');
    await app.driver.wait(async () => (await texts(app, '.card-title')).length === 2, 10000);
  });

  await t.test('an edit replaces the name and the number', async () => {
    await act(
      app,
      async () => (await app.driver.findElement(By.xpath("//div[contains(@class,'card-title')][.='我的身份证']"))).click(),
      'open 我的身份证',
    );
    await click(app, '编辑');
    const dialog = await find(app, '[role=dialog]');
    await text(app, '编辑证件');
    assert.equal((await dialog.findElements(By.id('cert-type'))).length, 0);
    const number = await fieldInput(app, dialog, '身份证号（加密存储）');
    assert.equal(await number.getAttribute('value'), NUMBER);
    await typeInto(number, NEW_NUMBER);
    await typeInto(await dialog.findElement(By.id('cert-name')), '身份证（新）');
    await app.screenshot('edit-dialog');
    await click(app, '保存', '[role=dialog]');
    await gone(app, '[role=dialog]');
    await text(app, '身份证（新）', 'h1');
    await text(app, `•••• 后四位 ${NEW_NUMBER.slice(-4)}`, 'div');
    const stored = (await app.call('list_certs', {})).filter((c) => c.name === '身份证（新）');
    assert.equal(stored.length, 1);
    assert.deepEqual(
      stored[0].fieldValues.filter((v) => v.isEncrypted).map((v) => v.valueText),
      [NEW_NUMBER],
    );
    await app.screenshot('edited-detail');
  });

  await t.test('delete asks first, then returns to the list', async () => {
    await click(app, '删除');
    const ask = await find(app, '[role=alertdialog]');
    assert.match(await ask.getText(), /删除后无法恢复，确定删除此证件？/);
    await click(app, '删除', '[role=alertdialog]');
    await find(app, 'input[placeholder="搜索证件..."]');
    await app.driver.wait(async () => (await texts(app, '.card-title')).join() === 'Travel Passport', 10000);
    assert.deepEqual((await app.call('list_certs', {})).map((c) => c.name), ['Travel Passport']);
    await app.screenshot('after-delete');
  });
});
