// A résumé written in the window and exported as a PDF: text sections written in place, a
// certificate linked through the dialog, a section hidden, and the PDF found on the desktop with
// the written text in it (read back with poppler's pdftotext), the certificate shown by its type
// and chosen fields only.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { Key } from 'selenium-webdriver';
import { By, useApp } from '../lib/harness.mjs';
import { click, find, gone, signIn, text, typeInto, useAccountService } from './support.mjs';

// Without a name and target role in the header, the file is named after the résumé's title.
const PDF_NAME = /^后端工程师简历_简历(_\d+)?\.pdf$/;
const WAIT = 10000;

async function pdfText(file) {
  const { stdout } = await promisify(execFile)('pdftotext', ['-enc', 'UTF-8', file, '-']);
  return stdout;
}

/** The section editor named by its heading. */
const editor = (app, title) => find(app, `textarea[aria-label="${title}"]`);

async function saveState(app, title) {
  return app.driver.executeScript(
    `const box = document.querySelector('textarea[aria-label="' + arguments[0] + '"]').closest('[data-testid=resume-block]');
     return box.querySelector('[data-testid=save-state]').textContent;`,
    title,
  );
}

async function waitSaved(app, title) {
  await app.driver.wait(async () => (await saveState(app, title)) === '已保存', WAIT, `${title} saved`);
}

test('résumé PDF: write, link, hide, export', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'resume-pdf' });
  await signIn(app, service, '13700137000');

  // A diploma to link, made through the bridge as the certificate screen would.
  const types = await app.call('list_cert_types');
  const diplomaType = types.find((ty) => ty.name === '学历证书');
  const number = diplomaType.fields.find((f) => f.fieldName === '证书编号');
  await app.call('create_cert', {
    typeId: diplomaType.id,
    name: '学士学位证',
    notes: '',
    values: [{ id: '', fieldId: number.id, valueText: 'BX-2019-0042', isEncrypted: false }],
  });

  await click(app, '简历管理');
  await click(app, '创建简历');
  const title = await find(app, 'input[placeholder="简历标题"]');
  await typeInto(title, '后端工程师简历');
  await title.sendKeys(Key.ENTER);
  await text(app, '后端工程师简历', 'h1');

  await t.test('two sections written in place are saved on blur and with Ctrl+S', async () => {
    const basic = await editor(app, '基本信息');
    await basic.click();
    await basic.sendKeys('李四', Key.ENTER, '邮箱 lisi@example.com');
    assert.equal(await saveState(app, '基本信息'), '未保存');
    const evaluation = await editor(app, '自我评价');
    await evaluation.click(); // leaves 基本信息: saved on blur
    await waitSaved(app, '基本信息');
    await evaluation.sendKeys('热爱技术，乐于分享', Key.chord(Key.CONTROL, 's'));
    await waitSaved(app, '自我评价');
    const skills = await editor(app, '技能特长');
    await skills.click();
    await skills.sendKeys('不想写进导出的旧技能', Key.chord(Key.CONTROL, 's'));
    await waitSaved(app, '技能特长');
    const stored = (await app.call('list_resumes'))[0].blocks;
    assert.equal(stored[0].contentJson, '李四\n邮箱 lisi@example.com');
    assert.equal(stored[6].contentJson, '热爱技术，乐于分享');
    await app.screenshot('sections-written');
  });

  await t.test('a certificate is linked through the dialog and a section hidden', async () => {
    await click(app, '关联证件');
    const dialog = await find(app, '[role=dialog]');
    const box = await find(app, 'input[aria-label="学历证书 学士学位证"]', dialog);
    await box.click();
    await app.driver.wait(async () => box.isSelected(), WAIT, 'linked');
    await app.screenshot('link-dialog');
    await click(app, '完成', dialog);
    await gone(app, '[role=dialog]');
    await text(app, '学士学位证（学历证书）', 'span');

    await (await app.driver.findElement(By.css('button[aria-label="导出时隐藏 技能特长"]'))).click();
    await find(app, 'button[aria-label="导出时隐藏 技能特长"][aria-pressed=true]');
    const stored = (await app.call('list_resumes'))[0];
    assert.equal(stored.linkedCerts.length, 1);
    assert.equal(stored.blocks[4].isVisible, false);
  });

  await t.test('the PDF lands on the desktop with the written text, the hidden section left out', async () => {
    await click(app, '导出PDF');
    let files = [];
    await app.driver.wait(
      async () => (files = (await readdir(app.dirs.desktop)).filter((f) => PDF_NAME.test(f))).length === 1,
      WAIT,
      'a PDF on the desktop',
    );
    const file = path.join(app.dirs.desktop, files[0]);
    const notice = await text(app, `已导出到 ${file}`, 'span');
    // Opening is the desktop's business (no viewer runs here); the offer is what is checked.
    const body = await notice.findElement(By.xpath('..'));
    for (const label of ['打开文件', '打开所在文件夹']) {
      assert.ok(await body.findElement(By.xpath(`.//button[normalize-space(.)='${label}']`)).isDisplayed());
    }
    await app.screenshot('exported');

    const content = await pdfText(file);
    for (const expected of ['基本信息', '李四', '邮箱 lisi@example.com', '证书资质',
      '证书编号：BX-2019-0042', '自我评价', '热爱技术，乐于分享']) {
      assert.ok(content.includes(expected), `${expected} in:\n${content}`);
    }
    // The person's own label for the certificate stays private; the hidden section is left out.
    assert.ok(!content.includes('学士学位证'), content);
    assert.ok(!content.includes('技能特长'), content);
    assert.ok(!content.includes('不想写进导出的旧技能'), content);
  });
});
