// The window starts, the page gets the bridge, and calls reach the core and come back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { useApp } from '../lib/harness.mjs';

test('the page reaches the core through the bridge', async (t) => {
  const app = await useApp(t, { name: 'smoke' });

  // The window title names the view once the page has drawn it ("登录 — Zennick").
  assert.match(await app.driver.getTitle(), /^(登录 — )?Zennick$/);
  assert.match(await app.driver.getCurrentUrl(), /^zennick:\/\/app\//);

  await t.test('get_settings answers with the settings record', async () => {
    const settings = await app.call('get_settings');
    assert.equal(typeof settings, 'object');
    assert.ok(settings && 'theme' in settings && 'language' in settings, JSON.stringify(settings));
    // Without an argument object the call is the same.
    assert.deepEqual(await app.call('get_settings', {}), settings);
  });

  await t.test('a saved value comes back, non-ASCII text intact', async () => {
    const settings = await app.call('get_settings');
    const changed = { ...settings, language: 'zh-CN\u2028</script>"\\' };
    assert.deepEqual(await app.invoke('save_settings', { settings: changed }), { ok: null });
    assert.deepEqual(await app.call('get_settings'), changed);
  });

  const rejections = [
    { name: 'an unknown command', cmd: 'Login', args: {}, error: 'command Login not found' },
    { name: 'arguments that are not an object', cmd: 'get_settings', args: [1], error: /^bridge: invalid call: / },
    { name: 'a missing argument', cmd: 'delete_cert', args: {}, error: 'invalid args `id` for command `delete_cert`: missing required key' },
    { name: 'an argument of the wrong type', cmd: 'save_settings', args: { settings: 5 }, error: /^invalid args `settings` for command `save_settings`: ./ },
  ];
  for (const r of rejections) {
    await t.test(`${r.name} is rejected with a plain error text`, async () => {
      const reply = await app.invoke(r.cmd, r.args);
      assert.ok('error' in reply, JSON.stringify(reply));
      assert.equal(typeof reply.error, 'string', JSON.stringify(reply));
      if (typeof r.error === 'string') assert.equal(reply.error, r.error);
      else assert.match(reply.error, r.error);
    });
  }

  await t.test('calls are answered in order', async () => {
    const order = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const seen = [];
      const calls = ['get_settings', 'nope', 'list_cert_types', 'get_local_user'].map((cmd, i) =>
        window.__zennick.invoke(cmd).then(() => seen.push(i), () => seen.push(i)));
      Promise.all(calls).then(() => done(seen));`);
    assert.deepEqual(order, [0, 1, 2, 3]);
  });

  await t.test('embedded files are served with their types; unknown paths are 404', async () => {
    const answers = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const probe = (p) => fetch(p).then((r) => ({ path: p, status: r.status, type: r.headers.get('content-type') }));
      Promise.all(['/', '/index.html', '/no/such/file.js', '/../index.html'].map(probe)).then(done, (e) => done(String(e)));`);
    assert.deepEqual(answers, [
      { path: '/', status: 200, type: 'text/html; charset=utf-8' },
      { path: '/index.html', status: 200, type: 'text/html; charset=utf-8' },
      { path: '/no/such/file.js', status: 404, type: 'text/plain; charset=utf-8' },
      // fetch() normalises the dot segments: still the page, never a file outside the bundle.
      { path: '/../index.html', status: 200, type: 'text/html; charset=utf-8' },
    ]);
  });

  await t.test('the page cannot navigate away from the application', async () => {
    const start = await app.driver.getCurrentUrl();
    for (const target of ['https://example.com/', 'data:text/html,<p>x</p>', 'file:///etc/hostname', 'about:blank']) {
      await app.driver.executeScript('location.href = arguments[0];', target);
      await app.driver.sleep(300); // a navigation, had it been allowed, would have begun
      assert.equal(await app.driver.getCurrentUrl(), start, target);
      assert.equal(await app.driver.executeScript('return typeof window.__zennick.invoke;'), 'function');
    }
  });

  await app.screenshot('after-calls');
});
