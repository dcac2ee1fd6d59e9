// Every screen checked with axe-core inside the real window, in the light and the dark theme.
// The page's content security policy blocks injected script elements and eval, so axe's source
// runs as the body of a WebDriver script execution. A serious or critical violation fails the
// test; a moderate or minor one fails unless axe-allowed.json lists its rule with a reason.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, useApp } from '../lib/harness.mjs';
import { act, click, fill, find, gone, signIn, text, useAccountService } from './support.mjs';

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

const escape = (app) => app.driver.actions().sendKeys(Key.ESCAPE).perform();

async function walkAllScreens(t, theme, env) {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: `accessibility-${theme}`, env });
  const { problems, check } = checker(app, theme);

  await find(app, 'input[type=tel]');
  await check('sign-in');
  await fill(app, 'input[type=tel]', '1350013');
  await click(app, '获取验证码');
  await find(app, '#login-phone[aria-invalid=true]');
  await check('sign-in-error');
  await signIn(app, service, '13500135000');

  // Something to show: a certificate of the first preset type, a résumé with a hidden section.
  const [type] = await app.call('list_cert_types');
  await app.call('create_cert', { typeId: type.id, name: '我的证件', notes: '', values: [] });
  const resume = await app.call('create_resume', { title: '求职简历', templateId: 'classic' });
  await app.call('set_resume_block_visible', { blockId: resume.blocks.at(-1).id, visible: false });

  await click(app, '简历管理');
  await text(app, '求职简历');
  await check('resumes');
  await click(app, '创建简历');
  await click(app, '创建', '[role=dialog]');
  await find(app, '#resume-create-title[aria-invalid=true]');
  await check('resume-create');
  await escape(app);
  await gone(app, '[role=dialog]');
  await (await text(app, '求职简历', 'div')).click();
  await find(app, '[data-testid=resume-block]');
  await check('resume-detail');
  await click(app, '关联证件');
  await find(app, '[role=dialog]');
  await check('resume-links');
  await escape(app);
  await gone(app, '[role=dialog]');

  await click(app, '证件管理');
  await text(app, '我的证件');
  await check('certificates');
  await (await text(app, '我的证件', 'div')).click();
  await find(app, 'h1.detail-title');
  await check('certificate-detail');
  await click(app, '删除');
  await find(app, '[role=alertdialog]');
  await check('certificate-delete');
  await escape(app);
  await gone(app, '[role=alertdialog]');
  await click(app, '编辑');
  await find(app, '[role=dialog]');
  await check('certificate-dialog');
  await escape(app);
  await gone(app, '[role=dialog]');
  await click(app, '返回列表');
  await click(app, '管理类型');
  await find(app, '[data-testid=type-row]');
  await check('types');
  await act(app, async () => (await app.driver.findElement(By.css('[data-testid=type-row] button'))).click(), '编辑类型');
  await find(app, '[role=dialog]');
  await check('type-editor');
  await escape(app);
  await gone(app, '[role=dialog]');

  await click(app, '设置');
  await click(app, '导出备份');
  await click(app, '导出到桌面');
  await find(app, '#backup-password[aria-invalid=true]');
  await check('settings');

  assert.deepEqual(problems, []);
}

test('accessibility of every screen, light theme', (t) => walkAllScreens(t, 'light', {}));

// GTK's dark variant is what WebKitGTK reports as prefers-color-scheme: dark.
test('accessibility of every screen, dark theme', (t) => walkAllScreens(t, 'dark', { GTK_THEME: 'Adwaita:dark' }));
