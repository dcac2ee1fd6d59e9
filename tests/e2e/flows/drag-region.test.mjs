// Pressing a [data-drag-region] element starts a window move; its interactive children and
// other buttons still get their clicks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { By, useApp } from '../lib/harness.mjs';

test('drag regions move the window, interactive children keep their clicks', async (t) => {
  const app = await useApp(t, { name: 'drag-region' });
  await app.driver.executeScript(`
    const region = document.createElement('div');
    region.id = 'e2e-region';
    region.setAttribute('data-drag-region', '');
    region.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:60px;z-index:99999;background:#eee';
    region.innerHTML = '<span id="e2e-label">标题</span><button id="e2e-button" style="margin-left:200px">按钮</button>';
    document.body.appendChild(region);
    window.__e2ePresses = [];
    window.__e2eClicks = 0;
    document.addEventListener('mousedown', (e) => window.__e2ePresses.push({ id: e.target.id, moved: e.defaultPrevented }));
    document.getElementById('e2e-button').addEventListener('click', () => window.__e2eClicks++);`);

  const pressOn = async (id) => {
    const el = await app.driver.findElement(By.id(id));
    await app.driver.actions({ async: true }).move({ origin: el }).press().release().perform();
    await app.settle();
  };
  await pressOn('e2e-region');
  await pressOn('e2e-label');
  await pressOn('e2e-button');

  const presses = await app.driver.executeScript('return window.__e2ePresses;');
  assert.deepEqual(presses, [
    { id: 'e2e-region', moved: true },
    { id: 'e2e-label', moved: true },
    { id: 'e2e-button', moved: false },
  ]);
  assert.equal(await app.driver.executeScript('return window.__e2eClicks;'), 1);
  // The window survived the move requests and still serves calls.
  assert.ok(await app.call('get_settings'));
});
