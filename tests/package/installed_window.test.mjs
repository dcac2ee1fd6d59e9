// The installed window (/usr/bin/zennick, through a folder that links to it) starts from its
// package alone and shows its first page: the sign-in screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { By, until, useApp } from '../e2e/lib/harness.mjs';

test('the installed window shows the sign-in page', async (t) => {
  const app = await useApp(t, { name: 'installed-window' });
  const heading = await app.driver.wait(
    until.elementLocated(By.xpath("//*[contains(normalize-space(.), '获取验证码')]")),
    20000,
  );
  assert.ok(await heading.isDisplayed());
  // The page names its view in the window title once it has drawn it.
  await app.driver.wait(until.titleIs('登录 — Zennick'), 20000);
  // The page reaches the installed core.
  const settings = await app.call('get_settings');
  assert.ok(settings && 'theme' in settings, JSON.stringify(settings));
});
