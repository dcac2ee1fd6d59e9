// The certificate type manager end to end: presets, creating a type with fields (Enter adds,
// lock toggles), using it in the certificate dialog, editing it, and deleting it after the
// confirmation dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, useApp } from '../lib/harness.mjs';
import { act, click, find, gone, signIn, text, texts, typeInto, useAccountService } from './support.mjs';

/** The manager's row of a type, by its name (the list re-renders: use it within act). */
async function row(app, name) {
  return app.driver.findElement(
    By.xpath(`//div[@data-testid='type-row'][.//div[contains(@class,'type-name')][.='${name}']]`),
  );
}

/** Clicks the button labelled `label` in the row of type `name`, as one step. */
async function clickInRow(app, name, label) {
  await act(
    app,
    async () => (await (await row(app, name)).findElement(By.css(`button[aria-label="${label} ${name}"]`))).click(),
    `${label} on ${name}`,
  );
}

/** Does `step(element)` on the element matching `css` inside the open dialog, as one step. */
async function inDialog(app, css, step) {
  return act(app, async () => step(await app.driver.findElement(By.css(`[role=dialog] ${css}`))), css);
}

/** The field names in the open type editor (each is an input, renamed in place). */
async function fieldNames(app) {
  return app.driver.executeScript(
    'return [...document.querySelectorAll("[data-testid=field-row] .field-name-input")].map((e) => e.value);',
  );
}

async function typeNames(app) {
  return texts(app, '.type-row .type-name');
}

test('certificate types: create, use, edit, delete', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'cert-types' });
  await signIn(app, service, '13700137000');
  await click(app, '管理类型');
  await text(app, '证件类型管理', 'h1');

  await t.test('the presets are listed with their counts and no delete button', async () => {
    await app.driver.wait(async () => (await typeNames(app)).length === 5, 10000);
    const metas = await texts(app, '.type-row .type-meta');
    assert.ok(metas.every((m) => / 个字段 · 预设$/.test(m)), metas.join('|'));
    assert.equal((await app.driver.findElements(By.css('button[aria-label^="删除类型"]'))).length, 0);
    await app.screenshot('type-manager');
  });

  await t.test('a new type gets its fields from the add row', async () => {
    await click(app, '新建类型');
    const editor = await find(app, '[role=dialog]');
    await text(app, '新建类型', 'h2');
    await (await editor.findElement(By.id('type-name'))).sendKeys('会员卡');
    const fieldName = await editor.findElement(By.css('input[placeholder="字段名"]'));
    await fieldName.sendKeys('  卡号  ', Key.ENTER);
    assert.equal(await fieldName.getAttribute('value'), '');
    await fieldName.sendKeys('   ', Key.ENTER); // blank: nothing added
    await editor.findElement(By.xpath(".//select[@aria-label='字段类型']/option[.='多行']")).click();
    await fieldName.sendKeys('说明');
    await editor.findElement(By.css('button[aria-label="添加字段"]')).click();
    assert.deepEqual(await fieldNames(app), ['卡号', '说明']);
    assert.deepEqual(await texts(app, '[data-testid=field-row] .field-type'), ['文本', '多行']);
    const firstLock = (await editor.findElements(By.css('.lock-button')))[0];
    assert.equal(await firstLock.getAttribute('aria-pressed'), 'false');
    await firstLock.click();
    assert.equal(await firstLock.getAttribute('aria-pressed'), 'true');
    await app.screenshot('type-editor');
    await (await editor.findElement(By.xpath(".//button[normalize-space(.)='保存']"))).click();
    await gone(app, '[role=dialog]');

    const names = await typeNames(app);
    assert.equal(names.at(-1), '会员卡');
    const meta = await act(app, async () => (await row(app, '会员卡')).findElement(By.css('.type-meta')).getText());
    assert.equal(meta, '2 个字段');
    const stored = (await app.call('list_cert_types')).find((x) => x.name === '会员卡');
    assert.deepEqual(
      stored.fields.map((f) => [f.fieldName, f.fieldType, f.isEncrypted]),
      [
        ['卡号', 'text', true],
        ['说明', 'textarea', false],
      ],
    );
  });

  await t.test('the certificate dialog offers the new type with its fields', async () => {
    await click(app, '返回列表');
    await click(app, '添加证件');
    const dialog = await find(app, '[role=dialog]');
    await dialog.findElement(By.xpath(".//select[@id='cert-type']/option[.='会员卡']")).click();
    const number = await dialog.findElement(By.xpath(".//label[normalize-space(.)='卡号（加密存储）']"));
    const input = await dialog.findElement(By.id(await number.getAttribute('for')));
    assert.equal(await input.getAttribute('type'), 'password');
    const notes = await dialog.findElement(By.xpath(".//label[normalize-space(.)='说明']"));
    assert.equal(await dialog.findElement(By.id(await notes.getAttribute('for'))).getTagName(), 'textarea');
    await app.screenshot('dialog-with-new-type');
    await click(app, '取消', '[role=dialog]');
    await gone(app, '[role=dialog]');
    await click(app, '管理类型');
  });

  await t.test('an edit renames the type and replaces its fields', async () => {
    await clickInRow(app, '会员卡', '编辑类型');
    await find(app, '[role=dialog]');
    await text(app, '编辑类型', 'h2');
    await inDialog(app, '#type-name', (name) => typeInto(name, '会员卡（新）'));
    // The second field's delete button; the step is found again if the rows re-render.
    await act(app, async () => {
      const removes = await app.driver.findElements(By.css('[role=dialog] button[aria-label^="删除字段 "]'));
      assert.equal(removes.length, 2);
      await removes[1].click();
    });
    await app.driver.wait(
      async () => (await fieldNames(app)).length === 1,
      10000,
      'one field left',
    );
    await act(app, async () =>
      (await app.driver.findElement(By.xpath("//*[@role='dialog']//select[@aria-label='字段类型']/option[.='日期']"))).click(),
    );
    await inDialog(app, 'input[placeholder="字段名"]', (input) => input.sendKeys('有效期', Key.ENTER));
    await click(app, '保存', '[role=dialog]');
    await gone(app, '[role=dialog]');
    await act(app, () => row(app, '会员卡（新）'), 'the renamed row');
    const stored = (await app.call('list_cert_types')).find((x) => x.name === '会员卡（新）');
    assert.deepEqual(
      stored.fields.map((f) => [f.fieldName, f.fieldType, f.isEncrypted]),
      [
        ['卡号', 'text', true],
        ['有效期', 'date', false],
      ],
    );
    await app.screenshot('after-edit');
  });

  await t.test('a blank name keeps the editor open; 取消 discards', async () => {
    await click(app, '新建类型');
    const editor = await find(app, '[role=dialog]');
    await (await editor.findElement(By.id('type-name'))).sendKeys('   ');
    await (await editor.findElement(By.xpath(".//button[normalize-space(.)='保存']"))).click();
    await app.driver.sleep(300);
    assert.equal((await app.driver.findElements(By.css('[role=dialog]'))).length, 1);
    await click(app, '取消', '[role=dialog]');
    await gone(app, '[role=dialog]');
    assert.equal((await typeNames(app)).length, 6);
  });

  await t.test('delete asks first; declining keeps the type, confirming removes it', async () => {
    const remove = () => clickInRow(app, '会员卡（新）', '删除类型');
    await remove();
    let ask = await find(app, '[role=alertdialog]');
    assert.equal(await ask.getAttribute('aria-modal'), 'true');
    assert.match(await ask.getText(), /确定删除此证件类型？相关证件也会被删除。/);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(app, '[role=alertdialog]');
    assert.ok((await typeNames(app)).includes('会员卡（新）'));
    // The focus went back to the button that asked.
    assert.equal(
      await app.driver.executeScript('return document.activeElement.getAttribute("aria-label");'),
      '删除类型 会员卡（新）',
    );

    await remove();
    await click(app, '删除', '[role=alertdialog]');
    await gone(app, '[role=alertdialog]');
    await app.driver.wait(async () => !(await typeNames(app)).includes('会员卡（新）'), 10000);
    assert.equal((await app.call('list_cert_types')).length, 5);
    await app.screenshot('after-delete');
  });
});
