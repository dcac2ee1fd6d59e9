// What the page may reach and what may reach the page: no remote inspector unless --automation,
// the content security policy on every response (nothing leaves for a local listener), and no
// subframe documents nor bridge access from subframes.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { test } from 'node:test';
import { By, freePort, spawnApp, useApp } from '../lib/harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Whether something accepts TCP connections on 127.0.0.1:port. */
function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

async function until(condition, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await sleep(200);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test('the remote inspector variables', async (t) => {
  for (const variable of ['WEBKIT_INSPECTOR_HTTP_SERVER', 'WEBKIT_INSPECTOR_SERVER']) {
    await t.test(`${variable} opens nothing without --automation`, async () => {
      const port = await freePort();
      const app = await spawnApp(['--bench-first-paint'], {
        env: { [variable]: `127.0.0.1:${port}` },
      });
      try {
        // The page has painted: WebKit is fully up and would have opened its server by now.
        // (With the server open the page may never paint: then the listener itself ends the wait.)
        await until(
          async () => app.stdout().includes('first-paint') || (await listening(port)),
          30000,
          'the first paint',
        );
        await sleep(1000);
        assert.equal(await listening(port), false, app.stderr());
        assert.doesNotMatch(app.stderr(), /driven remotely/);
      } finally {
        await app.close();
      }
    });

    await t.test(`with --automation, ${variable} is kept and stderr says so`, async () => {
      const port = await freePort();
      const app = await spawnApp(['--automation'], { env: { [variable]: `127.0.0.1:${port}` } });
      try {
        await until(() => listening(port), 30000, `an inspector on port ${port}`);
        assert.match(app.stderr(), /zennick: --automation: the page can be driven remotely/);
        assert.ok(app.stderr().includes(`${variable}=127.0.0.1:${port}`), app.stderr());
      } finally {
        await app.close();
      }
    });
  }
});

test('the content security policy', async (t) => {
  const app = await useApp(t, { name: 'page-security-policy' });

  await t.test('every response carries it, the 404 too', async () => {
    const policies = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      Promise.all(['/', '/index.html', '/no/such/file'].map((p) =>
        fetch(p).then((r) => r.headers.get('content-security-policy')))).then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(policies), String(policies));
    for (const policy of policies) {
      const directives = new Map(
        policy.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v.join(' ')]),
      );
      assert.equal(directives.get('default-src'), "'none'", policy);
      assert.equal(directives.get('script-src'), "'self'", policy);
      assert.equal(directives.get('style-src'), "'self'", policy);
      assert.equal(directives.get('img-src'), "'self' data: blob:", policy);
      assert.equal(directives.get('connect-src'), "'self'", policy);
      for (const none of ['object-src', 'frame-src', 'base-uri', 'form-action']) {
        assert.equal(directives.get(none), "'none'", `${none} in ${policy}`);
      }
    }
  });

  await t.test("the application's own scripts and styles still apply", async () => {
    const state = await app.driver.executeScript(`
      const root = document.getElementById('root');
      return {
        rendered: !!root && root.childElementCount > 0,
        rules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0),
        font: getComputedStyle(document.body).fontFamily,
      };`);
    assert.ok(state.rendered, JSON.stringify(state));
    assert.ok(state.rules > 10, JSON.stringify(state));
  });

  await t.test('nothing the page sends reaches a local listener', async () => {
    const seen = [];
    const server = http.createServer((req, res) => {
      seen.push(`${req.method} ${req.url}`);
      res.end('x');
    });
    server.on('upgrade', (req, socket) => {
      seen.push(`upgrade ${req.url}`);
      socket.destroy();
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    t.after(() => server.close());
    const base = `http://127.0.0.1:${server.address().port}`;
    const outcome = await app.driver.executeAsyncScript(
      `const [base, done] = arguments;
       const result = {};
       fetch(base + '/fetch?n=1').then(() => (result.fetch = 'answered'), () => (result.fetch = 'blocked'));
       try { result.beacon = navigator.sendBeacon(base + '/beacon', 'n=1'); } catch (e) { result.beacon = 'threw'; }
       const img = new Image(); img.src = base + '/img?n=1'; document.body.appendChild(img);
       const div = document.createElement('div'); div.style.backgroundImage = 'url(' + base + '/css?n=1)';
       div.style.width = div.style.height = '10px'; document.body.appendChild(div);
       try { new WebSocket(base.replace('http', 'ws') + '/ws'); } catch (e) { result.ws = 'threw'; }
       const link = document.createElement('link'); link.rel = 'stylesheet'; link.href = base + '/style.css';
       document.head.appendChild(link);
       const script = document.createElement('script'); script.src = base + '/script.js';
       document.head.appendChild(script);
       const inline = document.createElement('script'); inline.textContent = 'window.__inlineRan = true;';
       document.head.appendChild(inline);
       setTimeout(() => { result.inline = !!window.__inlineRan; done(result); }, 1500);`,
      base,
    );
    await sleep(500);
    assert.deepEqual(seen, [], JSON.stringify(outcome));
    assert.equal(outcome.fetch, 'blocked', JSON.stringify(outcome));
    assert.equal(outcome.inline, false, 'an inline script ran');
  });
});

test('subframes', async (t) => {
  const app = await useApp(t, { name: 'page-security-frames' });
  await app.driver.executeScript(`
    const frames = [
      ['sandboxed-srcdoc', { sandbox: 'allow-scripts', srcdoc: '<p id="marker">srcdoc</p>' }],
      ['srcdoc', { srcdoc: '<p id="marker">srcdoc</p>' }],
      ['blank', { src: 'about:blank' }],
      ['app-page', { src: '/index.html' }],
      ['bare', {}],
    ];
    for (const [id, attributes] of frames) {
      const frame = document.createElement('iframe');
      frame.id = id;
      for (const [k, v] of Object.entries(attributes)) frame.setAttribute(k, v);
      document.body.appendChild(frame);
    }`);
  await sleep(1500); // a load, had one been allowed, has happened

  for (const id of ['sandboxed-srcdoc', 'srcdoc', 'blank', 'app-page', 'bare']) {
    await t.test(`the ${id} frame holds no document of its own and no way to the core`, async () => {
      await app.driver.switchTo().frame(await app.driver.findElement(By.id(id)));
      try {
        const inside = await app.driver.executeAsyncScript(`
          const done = arguments[0];
          const handlers = (window.webkit && window.webkit.messageHandlers) || {};
          const found = ['zennick', 'zennickWindow'].filter((h) => handlers[h]);
          const result = { marker: !!document.getElementById('marker'),
                           app: !!document.getElementById('root'), found,
                           invoke: typeof window.__zennick };
          // Were a handler there, ask it for the certificate list both ways it could be asked.
          const h = handlers.zennick;
          if (!h) return done(result);
          Promise.allSettled([
            h.postMessage({ cmd: 'list_cert_types', args: {} }),
            h.postMessage(JSON.stringify({ cmd: 'list_cert_types', args: {} })),
          ]).then((r) => { result.answers = r.map((x) => x.status); done(result); });`);
        assert.deepEqual(inside, { marker: false, app: false, found: [], invoke: 'undefined' });
      } finally {
        await app.driver.switchTo().defaultContent();
      }
    });
  }

  await t.test('the top frame keeps its bridge', async () => {
    const settings = await app.call('get_settings');
    assert.ok(settings && 'theme' in settings, JSON.stringify(settings));
  });
});
