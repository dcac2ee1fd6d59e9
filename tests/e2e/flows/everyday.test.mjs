// Everyday use in the real window: a type that already has a certificate can be edited and
// extended, a document near its end shows a badge and a start-up reminder, and an encrypted
// number stays masked until revealed and can be copied.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, useApp } from '../lib/harness.mjs';
import {
  click,
  fieldInput,
  find,
  gone,
  noticesCovering,
  signIn,
  text,
  texts,
  typeInto,
  useAccountService,
} from './support.mjs';

const NUMBER = '11010519491231002X';

/** The end of validity `days` from today, as the card on a passport prints it. */
function validity(days) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const p = (n) => String(n).padStart(2, '0');
  return `2016.01.01-${d.getFullYear()}.${p(d.getMonth() + 1)}.${p(d.getDate())}`;
}

test('everyday: edit a type in use, expiry badge, masked number', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'everyday' });
  await signIn(app, service, '13600136000');

  await t.test('an identity card is saved; its number never shows on the card', async () => {
    await click(app, '添加证件');
    const dialog = await find(app, '[role=dialog]');
    await (await dialog.findElement(By.id('cert-name'))).sendKeys('我的身份证');
    await (await fieldInput(dialog, '姓名')).sendKeys('张三');
    await (await fieldInput(dialog, '身份证号（加密存储）')).sendKeys(NUMBER);
    // Enter in a one-line input saves.
    await (await fieldInput(dialog, '有效期')).sendKeys(validity(12), '\uE007');
    await gone(app, '[role=dialog]');
    await text(app, '我的身份证', 'h1');
    await app.driver.wait(async () => (await texts(app, '[role=status] .notice-text')).includes('证件已保存'), 10000);
    await click(app, '返回列表');
    // Texts are read in the page: the list renders again when its reload arrives.
    await app.driver.wait(async () => (await texts(app, '[data-testid=cert-card]')).length === 1, 10000);
    assert.doesNotMatch((await texts(app, '[data-testid=cert-card]'))[0], /002X|110105/);
  });

  await t.test('a card ending within 90 days shows its badge', async () => {
    assert.deepEqual(await texts(app, '[data-testid=cert-card] [data-testid=expiry-badge]'), ['12 天后到期']);
    await click(app, '即将到期');
    assert.deepEqual(await texts(app, '.card-title'), ['我的身份证']);
    await app.screenshot('expiry-badge');
    await click(app, '即将到期');
  });

  await t.test('the masked number reveals on request and copies', async () => {
    await (await find(app, '[data-testid=cert-card]')).click();
    const secret = await find(app, '[data-testid=secret-value]');
    assert.equal(await app.driver.executeScript('return arguments[0].textContent;', secret), '••••  后四位 002X');
    // The toggle keeps its name; shown grouped 6-8-4 for reading; copied below as stored.
    await (await find(app, '.secret-row button[aria-label^="显示 "]')).click();
    assert.equal(await secret.getText(), `${NUMBER.slice(0, 6)} ${NUMBER.slice(6, 14)} ${NUMBER.slice(14)}`);
    await (await find(app, '.secret-row button[aria-label^="显示 "][aria-pressed=true]')).click();
    assert.match(await secret.getText(), /^••••/);
    await app.screenshot('masked-number');

    await (await find(app, '.secret-row button[aria-label^="复制 "]')).click();
    await app.driver.wait(
      async () => (await texts(app, '[role=status] .notice-text')).includes('已复制，30 秒后将从剪贴板清除'),
      10000,
    );
    // The notice leaves the page's header buttons free.
    assert.deepEqual(await noticesCovering(app, '.back-link, .header-actions button'), []);
    // The page may not read the clipboard; a paste with the keyboard shows what it holds.
    await click(app, '返回列表');
    const search = await find(app, 'input[placeholder="搜索证件..."]');
    await search.sendKeys(Key.chord(Key.CONTROL, 'v'));
    assert.equal(await search.getAttribute('value'), NUMBER);
    await typeInto(search, '');
  });

  await t.test('identity cards take a new field after one was saved', async () => {
    await click(app, '管理类型');
    const row = await app.driver.findElement(
      By.xpath("//div[@data-testid='type-row'][.//div[contains(@class,'type-name')][.='身份证']]"),
    );
    await (await row.findElement(By.css('button[aria-label^="编辑类型 "]'))).click();
    const editor = await find(app, '[role=dialog]');
    await editor.findElement(By.xpath(".//select[@aria-label='字段类型']/option[.='日期']")).click();
    await (await editor.findElement(By.css('input[placeholder="字段名"]'))).sendKeys('签发日期', '\uE007');
    await (await editor.findElement(By.xpath(".//button[normalize-space(.)='保存']"))).click();
    await gone(app, '[role=dialog]');
    await text(app, '证件类型已保存');

    const type = (await app.call('list_cert_types')).find((x) => x.name === '身份证');
    assert.equal(type.fields.at(-1).fieldName, '签发日期');
    assert.equal(type.fields.at(-1).fieldType, 'date');
    const [stored] = await app.call('list_certs', {});
    const number = type.fields.find((f) => f.fieldName === '身份证号');
    assert.equal(stored.fieldValues.find((v) => v.fieldId === number.id).valueText, NUMBER);

    // A field that holds a value shows how many certificates use it, and removing it is
    // explained instead of done.
    await (await row.findElement(By.css('button[aria-label^="编辑类型 "]'))).click();
    const again = await find(app, '[role=dialog]');
    await app.driver.wait(
      async () => (await again.findElements(By.xpath(".//*[normalize-space(.)='1 份证件使用']"))).length > 0,
      10000,
      'usage shown',
    );
    const names = await app.driver.executeScript(
      'return [...document.querySelectorAll("[data-testid=field-row] .field-name-input")].map((e) => e.value);',
    );
    const deletes = await again.findElements(By.css('button[aria-label^="删除字段 "]'));
    await deletes[names.indexOf('姓名')].click();
    const why = await find(app, '[role=alertdialog]');
    assert.equal(await (await why.findElement(By.css('h2'))).getText(), '不能删除字段“姓名”');
    await app.screenshot('refused-drop');
    await click(app, '知道了', why);
    await gone(app, '[role=alertdialog]');
    assert.deepEqual(
      await app.driver.executeScript(
        'return [...document.querySelectorAll("[data-testid=field-row] .field-name-input")].map((e) => e.value);',
      ),
      names,
    );
    await click(app, '取消', again);
    await gone(app, '[role=dialog]');
  });
});
