// The interface follows the system's dark colour scheme: the theme's dark values apply to the
// sign-in screen, the main layout and a dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useApp } from '../lib/harness.mjs';
import { click, find, signIn, useAccountService } from './support.mjs';

const DARK = { '--bg-primary': '#0f172a', '--bg-secondary': '#1e293b', '--text-primary': '#f1f5f9', '--accent': '#818cf8' };

async function themeValues(app) {
  return app.driver.executeScript(`
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(arguments[0].map((k) => [k, style.getPropertyValue(k).trim()]));`,
  Object.keys(DARK));
}

test('dark theme', async (t) => {
  const service = await useAccountService(t);
  // GTK's dark variant is what WebKitGTK reports as prefers-color-scheme: dark.
  const app = await useApp(t, { name: 'dark-theme', env: { GTK_THEME: 'Adwaita:dark' } });

  assert.equal(await app.driver.executeScript('return matchMedia("(prefers-color-scheme: dark)").matches;'), true);
  await find(app, 'input[type=tel]');
  assert.deepEqual(await themeValues(app), DARK);
  const background = await app.driver.executeScript(
    'return getComputedStyle(document.querySelector(".login-card")).backgroundColor;',
  );
  assert.equal(background, 'rgb(15, 23, 42)');
  await app.screenshot('sign-in-dark');

  await signIn(app, service, '13500135000');
  await app.screenshot('certificates-dark');
  await click(app, '添加证件');
  await find(app, '[role=dialog]');
  await app.screenshot('dialog-dark');
  // A date field: the text as typed with its calendar beside it.
  await app.driver.executeScript(
    'document.querySelector(".date-input").scrollIntoView({ block: "center" });',
  );
  await app.screenshot('date-field-dark');
  await click(app, '取消');
  await click(app, '设置');
  await app.screenshot('settings-dark');
});
