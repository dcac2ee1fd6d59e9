// Sign-in with a phone number and SMS code from the stand-in account service, the settings
// page, signing out and in again, and a restart that remembers the signed-in user.
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { launchApp } from '../lib/harness.mjs';
import {
  button,
  click,
  fill,
  find,
  reuseDataOf,
  signIn,
  startAccountService,
  text,
  texts,
  waitFor,
} from './support.mjs';

const PHONE = '13800138000';

test('sign in, settings, sign out and in again, restart', async (t) => {
  const accountsDb = path.join(os.tmpdir(), `zennick-e2e-accounts-${process.pid}.db`);
  let service = await startAccountService({ db: accountsDb });
  const app = await launchApp({ name: 'sign-in' });
  let restarted;
  t.after(async () => {
    await restarted?.close();
    await app.close();
    await service.stop();
    await rm(app.dirs.root, { recursive: true, force: true });
    await rm(accountsDb, { force: true });
  });

  await t.test('the sign-in screen accepts digits only and asks for a code', async () => {
    const phone = await find(app, 'input[type=tel]');
    await app.screenshot('sign-in');
    await phone.sendKeys('138-0013 8000abc99');
    assert.equal(await phone.getAttribute('value'), PHONE);
    assert.equal(await app.call('get_local_user'), null);

    await click(app, '获取验证码');
    const code = await find(app, 'input[placeholder="短信验证码"]');
    const resend = await app.driver.findElement({ css: '.resend-button' });
    assert.match(await resend.getText(), /^(60|59|58)s$/);
    assert.equal(await resend.isEnabled(), false);
    assert.equal(await app.driver.switchTo().activeElement().getAttribute('placeholder'), '短信验证码');
    await code.sendKeys('12ab34567');
    assert.equal(await code.getAttribute('value'), '123456');
    await app.screenshot('code-step');
  });

  await t.test('a wrong code keeps the screen and says why', async () => {
    const issued = await service.codeFor(PHONE);
    const wrong = issued === '000000' ? '111111' : '000000';
    const codeField = 'input[placeholder="短信验证码"]';
    await fill(app, codeField, wrong);
    await click(app, '登录');
    // The refusal arrives asynchronously; wait until the button is usable again.
    await waitFor(app, async () => (await button(app, '登录')).isEnabled(), 'the sign-in button');
    assert.equal(await (await find(app, codeField)).getAttribute('value'), wrong);
    // The refusal is told at the code input too, which is marked invalid.
    await find(app, `${codeField}[aria-invalid=true]`);
    assert.equal(await (await find(app, 'input[type=tel]')).getAttribute('value'), PHONE);
    assert.equal(await app.call('get_local_user'), null);
    await waitFor(
      app,
      async () => (await texts(app, '[role=alert]')).some((t) => t.includes('验证码错误')),
      'the refusal in the notice region',
    );

    await fill(app, codeField, issued);
    await click(app, '登录');
    await find(app, '.sidebar');
  });

  await t.test('the main layout shows the masked phone on the certificates page', async () => {
    await text(app, '138****8000');
    const active = await app.driver.findElement({ css: '.sidebar-nav .nav-item.active' });
    assert.equal(await active.getText(), '证件管理');
    assert.equal((await app.call('get_local_user')).phone, PHONE);
    assert.equal(
      await app.driver.executeScript('return document.querySelectorAll("[data-drag-region]").length;'),
      2,
    );
    await app.screenshot('certificates');
  });

  await t.test('the settings page shows the phone in full', async () => {
    await click(app, '设置');
    await text(app, PHONE, 'span');
    await text(app, '• 敏感字段使用 AES-256-GCM 加密存储');
    await text(app, 'Zennick v1.0.0');
    await app.screenshot('settings');
  });

  await t.test('signing out and in again returns to the settings page', async () => {
    const logout = await app.driver.findElement({ css: 'button[title="退出登录"]' });
    await logout.click();
    const ask = await find(app, '[role=alertdialog]');
    assert.match(await ask.getText(), /确定退出登录？/);
    await click(app, '退出登录', '[role=alertdialog]');
    const phone = await find(app, 'input[type=tel]');
    assert.equal(await phone.getAttribute('value'), '');
    assert.equal(await app.call('get_local_user'), null);
    await app.screenshot('signed-out');

    // The stand-in issues one code per phone a minute; a restart on the same accounts
    // file keeps the user id (and so the data key) and lifts that limit.
    await service.stop();
    service = await startAccountService({ db: accountsDb });
    await signIn(app, service, PHONE);
    await text(app, PHONE, 'span');
    const active = await app.driver.findElement({ css: '.settings-item' });
    assert.match(await active.getAttribute('class'), /active/);
    await app.screenshot('back-on-settings');
  });

  await t.test('a restart on the same data goes straight to the main layout', async () => {
    await app.close({ keepDirs: true });
    restarted = await launchApp({ name: 'sign-in-restart', prepare: reuseDataOf(app) });
    await find(restarted, '.sidebar');
    await text(restarted, '138****8000');
    const active = await restarted.driver.findElement({ css: '.sidebar-nav .nav-item.active' });
    assert.equal(await active.getText(), '证件管理');
    await restarted.screenshot('restarted');
  });
});
