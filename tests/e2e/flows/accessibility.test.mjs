// Every screen checked with axe-core inside the real window, in the light and the dark theme.
// The page's content security policy blocks injected script elements and eval, so axe's source
// runs as the body of a WebDriver script execution. A serious or critical violation fails the
// test; a moderate or minor one fails unless axe-allowed.json lists its rule with a reason.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { useApp } from '../lib/harness.mjs';
import { useAccountService, visitEveryScreen } from './support.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const ALLOWED = JSON.parse(readFileSync(new URL('./axe-allowed.json', import.meta.url), 'utf8')).allowed;
const BLOCKING = new Set(['serious', 'critical']);

/** The violations on the page now, as "impact rule-id: selectors", minus the allowed ones. */
async function violations(app) {
  await app.settle();
  // The script of an execution is not eval in the page, so the CSP lets axe's source run there.
  if (!(await app.driver.executeScript('return Boolean(window.axe);'))) {
    await app.driver.executeScript(`${AXE_SOURCE}\n;return typeof window.axe;`);
  }
  const found = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.axe
       .run(document, { resultTypes: ['violations'] })
       .then(
         (r) => done(r.violations.map((v) => ({
           id: v.id,
           impact: v.impact,
           nodes: v.nodes.map((n) => n.target.join(' ') + ' — ' + (n.failureSummary ?? '').replace(/\\s+/g, ' ')),
         }))),
         (e) => done([{ id: 'axe-error', impact: 'critical', nodes: [String(e)] }]),
       );`,
  );
  return found
    .filter((v) => BLOCKING.has(v.impact) || !Object.hasOwn(ALLOWED, v.id))
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.join(' | ')}`);
}

/** Checks the screen reached, with a screenshot named after it; collects what is wrong. */
function checker(app, theme) {
  const problems = [];
  return {
    problems,
    async check(screen) {
      await app.screenshot(`axe-${theme}-${screen}`);
      for (const v of await violations(app)) problems.push(`[${theme}] ${screen}: ${v}`);
    },
  };
}

async function walkAllScreens(t, theme, env) {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: `accessibility-${theme}`, env });
  const { problems, check } = checker(app, theme);
  await visitEveryScreen(app, service, check);
  assert.deepEqual(problems, []);
}

test('accessibility of every screen, light theme', (t) => walkAllScreens(t, 'light', {}));

// GTK's dark variant is what WebKitGTK reports as prefers-color-scheme: dark.
test('accessibility of every screen, dark theme', (t) => walkAllScreens(t, 'dark', { GTK_THEME: 'Adwaita:dark' }));
