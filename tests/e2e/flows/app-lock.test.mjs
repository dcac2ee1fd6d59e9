// The app lock in the real window: turning it on with its recovery key, Ctrl+L and the sidebar's
// "锁定", a wrong password, a restart that opens on the unlock screen, the recovery key, and
// auto-lock after a short interval without input and when the desktop's screen locks. Screenshots of the settings section and the
// unlock screen, light and dark, at 1280×800 and at the window's minimum size.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { buildDir, launchApp, useApp } from '../lib/harness.mjs';
import { click, fill, find, reuseDataOf, signIn, text, useAccountService, waitFor } from './support.mjs';

const PASSWORD = 'Lock-e2e-2026';
const NEW_PASSWORD = 'Recovered-2026';
const LOCKED = '已锁定: 请先解锁';
const NUMBER = '110101199001011234';

/** Screenshots at 1280×800 and at the window's minimum size (800×560). */
async function shots(app, label, scrollTo) {
  for (const [width, height, size] of [
    [1280, 800, '1280x800'],
    [800, 560, 'minimum'],
  ]) {
    await app.driver.manage().window().setRect({ width, height });
    if (scrollTo) {
      await app.driver.executeScript(
        'document.querySelector(arguments[0])?.scrollIntoView({ block: "start" });',
        scrollTo,
      );
    }
    await app.screenshot(`${label}-${size}`);
  }
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
}

async function pressCtrlL(app) {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('l').keyUp(Key.CONTROL).perform();
}

async function unlockWith(app, password) {
  await fill(app, '#unlock-password', password);
  await (await find(app, '#unlock-password')).sendKeys(Key.ENTER);
}

/** A certificate with an encrypted number, made through the bridge as the certificate dialog would. */
async function addIdentityCard(app) {
  const types = await app.call('list_cert_types');
  const idCard = types.find((ty) => ty.name === '身份证');
  const number = idCard.fields.find((f) => f.isEncrypted);
  await app.call('create_cert', {
    typeId: idCard.id,
    name: '张三身份证',
    notes: '',
    values: [{ id: '', fieldId: number.id, valueText: NUMBER, isEncrypted: true }],
  });
}

test('turning the lock on, locking, a wrong password, a restart and the recovery key', async (t) => {
  const service = await useAccountService(t);
  const app = await launchApp({ name: 'app-lock' });
  let restarted;
  t.after(async () => {
    await restarted?.close();
    await app.close();
  });
  await signIn(app, service, '13900139000');
  await addIdentityCard(app);
  await click(app, '设置');
  const section = '[data-testid=app-lock-section]';
  await find(app, section);
  await shots(app, 'settings-lock-off', section);

  let recoveryKey;
  await t.test('turning on asks for the password twice and shows the recovery key once', async () => {
    await click(app, '开启应用锁', `${section} .backup-actions`);
    await fill(app, '#lock-new', PASSWORD);
    await fill(app, '#lock-new-again', PASSWORD);
    await text(app, '密码强度：中');
    await click(app, '开启应用锁', 'form[aria-label="开启应用锁"]');
    const groups = await waitFor(
      app,
      async () => {
        const found = await app.driver.executeScript(
          'return [...document.querySelectorAll(".recovery-group")].map((g) => g.textContent);',
        );
        return found.length > 0 && found;
      },
      'the recovery key',
    );
    recoveryKey = groups.join('-');
    assert.ok(groups.every((g) => g.length >= 4), recoveryKey);
    await shots(app, 'recovery-key', section);

    await click(app, '保存恢复密钥');
    const saved = await waitFor(
      app,
      async () => (await readdir(app.dirs.desktop)).find((f) => f.startsWith('Zennick恢复密钥_')),
      'the saved recovery key',
    );
    assert.match(await readFile(path.join(app.dirs.desktop, saved), 'utf8'), new RegExp(`\n${recoveryKey}\n`));

    assert.equal(await (await find(app, `${section} .btn-primary`)).isEnabled(), false);
    await (await find(app, '.recovery-confirm input[type=checkbox]')).click();
    await click(app, '完成');
    await text(app, '已开启');
    const lock = await app.call('get_app_lock');
    assert.deepEqual(
      { enabled: lock.enabled, locked: lock.locked, autoLockMinutes: lock.autoLockMinutes },
      { enabled: true, locked: false, autoLockMinutes: 5 },
    );
    await shots(app, 'settings-lock-on', section);
  });

  await t.test('Ctrl+L locks at once: only the unlock screen, every key-needing command refused', async () => {
    await pressCtrlL(app);
    await find(app, '[data-testid=unlock-screen]');
    await text(app, '账号 139****9000');
    assert.equal(await app.driver.findElements({ css: '.sidebar' }).then((e) => e.length), 0);
    assert.deepEqual(await app.invoke('list_certs', { typeId: null, keyword: null }), { error: LOCKED });
    const pageText = await app.driver.executeScript('return document.body.innerText;');
    assert.ok(!pageText.includes('张三身份证'));
    await shots(app, 'unlock-screen');
  });

  await t.test('a wrong password is refused and counted', async () => {
    await unlockWith(app, 'not-the-password');
    await find(app, '#unlock-password[aria-invalid=true]');
    await find(app, '#unlock-password-error');
    assert.equal((await app.call('get_app_lock')).failedAttempts, 1);
    await shots(app, 'wrong-password');
  });

  await t.test('a restart opens on the unlock screen; the password opens the vault', async () => {
    await app.close({ keepDirs: true });
    restarted = await launchApp({ name: 'app-lock-restart', prepare: reuseDataOf(app) });
    await find(restarted, '[data-testid=unlock-screen]');
    const lock = await restarted.call('get_app_lock');
    assert.equal(lock.locked, true);
    assert.equal(lock.failedAttempts, 1);
    await unlockWith(restarted, PASSWORD);
    await find(restarted, '.sidebar');
    await text(restarted, '张三身份证');
  });

  await t.test('the recovery key opens the vault and sets a new password', async () => {
    await click(restarted, '锁定');
    await find(restarted, '[data-testid=unlock-screen]');
    await click(restarted, '使用恢复密钥');
    await fill(restarted, '#recovery-key', recoveryKey.toLowerCase());
    await fill(restarted, '#recovery-new', NEW_PASSWORD);
    await fill(restarted, '#recovery-new-again', NEW_PASSWORD);
    await shots(restarted, 'recovery-form');
    await click(restarted, '解锁并设置新密码');
    await find(restarted, '.sidebar');
    await text(restarted, '张三身份证');

    await pressCtrlL(restarted);
    await unlockWith(restarted, PASSWORD);
    await find(restarted, '#unlock-password[aria-invalid=true]');
    await unlockWith(restarted, NEW_PASSWORD);
    await find(restarted, '.sidebar');
  });
});

test('dark theme: the settings section, the unlock screen and removing the local data', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'app-lock-dark', env: { GTK_THEME: 'Adwaita:dark' } });
  await signIn(app, service, '13900139001');
  await app.call('enable_app_lock', { password: PASSWORD });
  await click(app, '设置');
  const section = '[data-testid=app-lock-section]';
  await text(app, '已开启');
  await shots(app, 'settings-lock-on-dark', section);
  await pressCtrlL(app);
  await find(app, '[data-testid=unlock-screen]');
  await shots(app, 'unlock-screen-dark');
  await click(app, '忘记密码');
  await find(app, '#erase-confirm');
  await shots(app, 'forgot-dark');

  // Removing the local data takes the typed confirmation; then the window starts afresh.
  assert.equal(await (await find(app, '.unlock-erase')).isEnabled(), false);
  await fill(app, '#erase-confirm', '删除本机数据');
  await click(app, '删除本机数据');
  await find(app, 'input[type=tel]');
  assert.equal(await app.call('get_local_user'), null);
  const lock = await app.call('get_app_lock');
  assert.deepEqual({ enabled: lock.enabled, locked: lock.locked }, { enabled: false, locked: false });
});

test('auto-lock after the interval without input', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'app-lock-auto', args: ['--auto-lock-seconds=3'] });
  await signIn(app, service, '13900139002');
  await addIdentityCard(app);
  await app.call('enable_app_lock', { password: PASSWORD });
  await app.call('set_auto_lock', { minutes: 1 });
  // No input from now on: the shell locks by itself and tells the page.
  await app.driver.wait(
    async () => (await app.driver.findElements({ css: '[data-testid=unlock-screen]' })).length > 0,
    30000,
    'the unlock screen after the auto-lock interval',
  );
  assert.equal((await app.call('get_app_lock')).locked, true);
  assert.deepEqual(await app.invoke('list_certs', { typeId: null, keyword: null }), { error: LOCKED });
  await unlockWith(app, PASSWORD);
  await find(app, '.sidebar');
  await text(app, '张三身份证');
});

/**
 * A private session bus for one test, without service activation (nothing is started on it but
 * what the test runs): its address and a stop function.
 */
async function privateSessionBus(t) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zennick-e2e-bus-'));
  const config = path.join(dir, 'bus.conf');
  await writeFile(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = await new Promise((resolve, reject) => {
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
    readline.createInterface({ input: daemon.stdout }).once('line', resolve);
  });
  t.after(async () => {
    daemon.kill('SIGTERM');
    await rm(dir, { recursive: true, force: true });
  });
  return address.trim();
}

test('the desktop locking its screen locks the vault', async (t) => {
  const address = await privateSessionBus(t);
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'app-lock-screensaver', env: { DBUS_SESSION_BUS_ADDRESS: address } });
  await signIn(app, service, '13900139003');
  await app.call('enable_app_lock', { password: PASSWORD });
  await app.call('set_auto_lock', { minutes: 60 });

  const announce = (on) =>
    promisify(execFile)(
      'dbus-send',
      ['--session', '--type=signal', '/org/freedesktop/ScreenSaver', 'org.freedesktop.ScreenSaver.ActiveChanged', `boolean:${on}`],
      { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address } },
    );
  // The shell subscribes once the bus answers; until the vault locks, say it again.
  await app.driver.wait(
    async () => {
      await announce(true);
      return (await app.driver.findElements({ css: '[data-testid=unlock-screen]' })).length > 0;
    },
    20000,
    'the unlock screen after the screen saver came on',
  );
  assert.equal((await app.call('get_app_lock')).locked, true);
});

test('the machine going to sleep locks the vault', async (t) => {
  // A private bus stands in for the system bus; the login manager's name is taken on it by a
  // small test program, since the window listens to that sender only.
  const address = await privateSessionBus(t);
  const sleepSignal = path.join(buildDir, 'zennick-test-sleep-signal');
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'app-lock-sleep', env: { DBUS_SYSTEM_BUS_ADDRESS: address } });
  await signIn(app, service, '13900139004');
  await app.call('enable_app_lock', { password: PASSWORD });
  await app.call('set_auto_lock', { minutes: 60 });

  // The shell subscribes once the bus answers; until the vault locks, announce it again.
  await app.driver.wait(
    async () => {
      await promisify(execFile)(sleepSignal, [address]);
      return (await app.driver.findElements({ css: '[data-testid=unlock-screen]' })).length > 0;
    },
    20000,
    'the unlock screen after the machine announced sleep',
  );
  assert.equal((await app.call('get_app_lock')).locked, true);
});
