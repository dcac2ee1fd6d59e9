// The everyday tasks with the keyboard alone (Tab, Shift+Tab, Enter, Space, Escape and typing):
// sign in, add and save a certificate, reveal and copy its number, edit a type, create a résumé,
// export a backup. After each step the test checks where the focus landed: on the heading of
// the view that opened, in the dialog that opened, or back on the control that opened a dialog.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { useApp } from '../lib/harness.mjs';
import { useAccountService, waitFor } from './support.mjs';

const PHONE = '13600136000';
const NUMBER = '11010519491231002X';
const BACKUP_PASSWORD = 'Lake-Tahoe-桥-2031';

/** What has the focus: tag, name (aria-label, label or text), pressed state, and the view. */
export async function focused(app) {
  return app.driver.executeScript(`
    const el = document.activeElement;
    const label = el.id ? document.querySelector('label[for="' + el.id + '"]') : null;
    const name = (el.getAttribute('aria-label') || (label && label.textContent) || el.textContent || '').trim();
    return { tag: el.tagName.toLowerCase(), name, pressed: el.getAttribute('aria-pressed'),
             inDialog: Boolean(el.closest('[aria-modal="true"]')), title: document.title };`);
}

async function press(app, ...keys) {
  await app.driver.actions().sendKeys(...keys).perform();
  await app.settle();
}

/**
 * Presses Tab (Shift+Tab with `back`) until the focused control's name is `name` (or starts
 * with it when `prefix`); fails after 80 presses.
 */
async function tabTo(app, name, { back = false, prefix = false } = {}) {
  for (let i = 0; i < 80; i++) {
    const now = await focused(app);
    if (prefix ? now.name.startsWith(name) : now.name === name) return now;
    await press(app, back ? Key.chord(Key.SHIFT, Key.TAB) : Key.TAB);
  }
  throw new Error(`Tab never reached ${name}`);
}

/** Waits until the focus is on the view heading `heading` and the window title names it. */
async function onHeading(app, heading, title = heading) {
  await waitFor(
    app,
    async () => {
      const now = await focused(app);
      return now.tag === 'h1' && now.name === heading && now.title === `${title} — Zennick`;
    },
    `the focus on the heading ${heading}`,
  );
}

async function expectFocus(app, check, what) {
  await waitFor(app, async () => check(await focused(app)), what);
}

export async function walk(app, service) {
  // Sign in: the sign-in heading has the focus; Tab reaches the phone number.
  await onHeading(app, 'Zennick 登录', '登录');
  await tabTo(app, '手机号');
  await press(app, PHONE, Key.ENTER);
  await expectFocus(app, (f) => f.name === '验证码', 'the code input');
  await press(app, await service.codeFor(PHONE), Key.ENTER);
  await onHeading(app, '证件管理');
  await app.screenshot('keyboard-signed-in');

  // A new certificate, saved with Enter: its detail view's heading takes the focus.
  await tabTo(app, '添加证件');
  await press(app, Key.ENTER);
  await expectFocus(app, (f) => f.inDialog && f.name === '名称', 'the name input of the dialog');
  await press(app, '键盘录入');
  await tabTo(app, '身份证号（加密存储）');
  await press(app, NUMBER, Key.ENTER);
  await onHeading(app, '键盘录入');

  // Reveal with Space (the toggle keeps its name, pressed), copy with Enter.
  await tabTo(app, '显示 身份证号');
  await press(app, Key.SPACE);
  await expectFocus(app, (f) => f.name === '显示 身份证号' && f.pressed === 'true', 'the pressed toggle');
  await tabTo(app, '复制 身份证号');
  await press(app, Key.ENTER);
  await waitFor(
    app,
    async () => (await app.driver.executeScript(
      "return document.querySelector('[role=status]').textContent;",
    )).includes('已复制'),
    'the copy notice in the polite region',
  );

  // The delete question opens on 取消; Escape closes it and gives the focus back to 删除.
  await tabTo(app, '删除', { back: true });
  await press(app, Key.ENTER);
  await expectFocus(app, (f) => f.inDialog && f.name === '取消', '取消 in the delete question');
  await press(app, Key.ESCAPE);
  await expectFocus(app, (f) => !f.inDialog && f.name === '删除', 'back on 删除');

  // Edit a type: add a field with Enter, save; the focus returns to the row's button.
  await tabTo(app, '返回列表', { back: true });
  await press(app, Key.ENTER);
  await onHeading(app, '证件管理');
  await tabTo(app, '管理类型');
  await press(app, Key.ENTER);
  await onHeading(app, '证件类型管理');
  await tabTo(app, '编辑类型 身份证');
  await press(app, Key.ENTER);
  await expectFocus(app, (f) => f.inDialog && f.name === '类型名称', 'the type name input');
  await tabTo(app, '新字段名');
  await press(app, '曾用名', Key.ENTER);
  await tabTo(app, '保存');
  await press(app, Key.ENTER);
  await expectFocus(app, (f) => !f.inDialog && f.name === '编辑类型 身份证', 'back on 编辑类型 身份证');
  const [idCard] = (await app.call('list_cert_types')).filter((t) => t.name === '身份证');
  assert.equal(idCard.fields.at(-1).fieldName, '曾用名');

  // A résumé: its detail view's heading takes the focus from the closed dialog.
  await tabTo(app, '简历管理', { back: true });
  await press(app, Key.ENTER);
  await onHeading(app, '简历管理');
  await tabTo(app, '创建简历');
  await press(app, Key.ENTER);
  await expectFocus(app, (f) => f.inDialog && f.name === '简历标题', 'the title input');
  await press(app, '键盘简历', Key.ENTER);
  await onHeading(app, '键盘简历');
  await app.screenshot('keyboard-resume');

  // A backup: the form closes after the export and gives the focus back to its button.
  await tabTo(app, '设置', { back: true });
  await press(app, Key.ENTER);
  await onHeading(app, '设置');
  await tabTo(app, '导出备份');
  await press(app, Key.ENTER);
  await tabTo(app, '备份密码');
  await press(app, BACKUP_PASSWORD, Key.TAB);
  await expectFocus(app, (f) => f.name === '再次输入密码', 'the second password');
  await press(app, BACKUP_PASSWORD, Key.ENTER);
  await expectFocus(app, (f) => f.name === '导出备份', 'back on 导出备份');
  await waitFor(
    app,
    async () => (await readdir(app.dirs.desktop)).some((f) => f.endsWith('.zkbak')),
    'the backup on the desktop',
  );
  await app.screenshot('keyboard-backup');
}

test('keyboard only: sign in, a certificate, a type, a résumé, a backup', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'keyboard' });
  await walk(app, service);
});
