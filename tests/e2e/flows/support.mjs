// Shared steps of the interface flows: the stand-in account service and a few UI helpers.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { cp, mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { Key, error } from 'selenium-webdriver';
import { By, accountListen, buildDir } from '../lib/harness.mjs';

const WAIT = 10000;

/**
 * Starts the stand-in account service in development mode on the address every window of this
 * test file is pointed at.
 * Issued codes are read from its standard output (`code PHONE CODE`). Give `db` to keep the
 * accounts (and so the user ids, which select the data key) across restarts.
 */
export async function startAccountService({ db } = {}) {
  const args = ['--listen', accountListen, '--dev'];
  if (db) args.push('--db', db);
  const child = spawn(path.join(buildDir, 'zennick-account-service'), args, {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const codes = new Map();
  const waiters = [];
  const listening = new Promise((resolve, reject) => {
    child.once('exit', (code) =>
      reject(new Error(`account service exited (${code}) before listening: ${stderr.trim()}`)),
    );
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const [word, phone, code] = line.split(' ');
      if (word === 'listening') resolve();
      if (word === 'code') {
        codes.set(phone, code);
        for (const w of waiters.splice(0)) w();
      }
    });
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), WAIT);
  try {
    await listening;
  } finally {
    clearTimeout(timer);
  }
  return {
    /** Waits for the next code issued to `phone` (and forgets it, so each code is read once). */
    async codeFor(phone) {
      const deadline = Date.now() + WAIT;
      while (!codes.has(phone)) {
        if (Date.now() > deadline) throw new Error(`no code was issued for ${phone}`);
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, 200);
        });
      }
      const code = codes.get(phone);
      codes.delete(phone);
      return code;
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

/** Starts the account service for test `t` and stops it when the test ends. */
export async function useAccountService(t, options) {
  const service = await startAccountService(options);
  t.after(() => service.stop());
  return service;
}

/** XPath literal for any text (handles both quote kinds). */
function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

// What a re-render can do to a step between finding an element and using it: the element is
// replaced (stale), not there yet, or covered or disabled for a moment.
const RETRIED = [
  error.StaleElementReferenceError,
  error.NoSuchElementError,
  error.ElementNotInteractableError,
  error.ElementClickInterceptedError,
];

/**
 * Runs `step` — find what it needs, then act on it — as one unit: when the page re-renders
 * in between (e.g. a list reloads after a save), the whole step starts again from the search,
 * for up to 10 s. A step must therefore find its elements itself rather than reuse ones found
 * earlier, and be safe to repeat (clicks, select-all-and-type).
 * @template T
 * @param {() => Promise<T>} step
 * @returns {Promise<T>}
 */
export async function act(app, step, what = 'a step') {
  const deadline = Date.now() + WAIT;
  for (;;) {
    try {
      return await step();
    } catch (e) {
      if (!interrupted(e)) throw e;
      if (Date.now() > deadline) {
        e.message = `${what}: ${e.message}`;
        throw e;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

const interrupted = (e) => RETRIED.some((kind) => e instanceof kind);

/**
 * Waits until `condition` returns something truthy, for up to 10 s, and returns it. A condition
 * cut short by a re-render (an element gone stale under it, even inside findElements) counts as
 * "not yet".
 */
export async function waitFor(app, condition, what) {
  return app.driver.wait(
    async () => {
      try {
        return await condition();
      } catch (e) {
        if (interrupted(e)) return false;
        throw e;
      }
    },
    WAIT,
    what,
  );
}

/** A scope to search in: the page, an element, or a CSS selector found afresh each time. */
async function scopeOf(app, root) {
  if (root === undefined) return app.driver.findElement(By.css('body'));
  if (typeof root === 'string') return app.driver.findElement(By.css(root));
  return root;
}

const buttonLocator = (label) => By.xpath(`.//button[normalize-space(.)=${xpathText(label)}]`);

/**
 * A visible button whose text, trimmed, is `label` (labels like " 保存" carry a leading space).
 * `root`: an element or a CSS selector (preferred: found again on a retry).
 */
export async function button(app, label, root) {
  return act(app, async () => (await scopeOf(app, root)).findElement(buttonLocator(label)), `button ${label}`);
}

/** Finds the button and clicks it as one step (see act). */
export async function click(app, label, root) {
  await act(
    app,
    async () => (await (await scopeOf(app, root)).findElement(buttonLocator(label))).click(),
    `click ${label}`,
  );
}

/** Closes every notice on screen with its own close button, as a person would. */
export async function closeNotices(app) {
  for (let i = 0; i < 20; i++) {
    const buttons = await app.driver.findElements(By.css('button[aria-label="关闭提示"]'));
    if (buttons.length === 0) return;
    try {
      await buttons[0].click();
    } catch {
      // re-rendered or already gone: look again
    }
  }
}

/** Waits for an element by CSS selector and returns it (`root`: an element or a selector). */
export async function find(app, css, root) {
  return act(app, async () => (await scopeOf(app, root)).findElement(By.css(css)), css);
}

/** Finds an element by CSS selector and types `value` into it, as one step (see typeInto). */
export async function fill(app, css, value) {
  await act(app, async () => typeInto(await app.driver.findElement(By.css(css)), value), `fill ${css}`);
}

/** The input a dialog's label names through `for`, by the label's text (trimmed). */
export async function fieldInput(dialog, label) {
  const labelEl = await dialog.findElement(By.xpath(`.//label[normalize-space(.)=${xpathText(label)}]`));
  return dialog.findElement(By.id(await labelEl.getAttribute('for')));
}

/** Waits until no element matches `css`. */
export async function gone(app, css) {
  await waitFor(app, async () => (await app.driver.findElements(By.css(css))).length === 0, `${css} gone`);
}

/** Waits until an element with exactly this text (trimmed) exists; returns it. */
export async function text(app, content, tag = '*') {
  const locator = By.xpath(`//${tag}[normalize-space(.)=${xpathText(content)}]`);
  return act(app, () => app.driver.findElement(locator), `text ${content}`);
}

/** Texts of all elements matching `css`. */
export async function texts(app, css) {
  return app.driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);',
    css,
  );
}

/**
 * Replaces an input's content by typing, as a user would: select all, delete, type. (The
 * driver's clear() does not reach the page's input handlers reliably.)
 */
export async function typeInto(element, value) {
  await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (value !== '') await element.sendKeys(value);
}

/** Signs in through the sign-in screen with a code from the stand-in; ends on the main layout. */
export async function signIn(app, service, phone) {
  await fill(app, 'input[type=tel]', phone);
  await click(app, '获取验证码');
  const code = await service.codeFor(phone);
  await fill(app, 'input[placeholder="短信验证码"]', code);
  await click(app, '登录');
  await find(app, '.sidebar');
}

/** Copies the application-data folder of one run into the next one's (a restart on the same data). */
export function reuseDataOf(previous) {
  return async (dirs) => {
    await cp(previous.dirs.appData, dirs.appData, { recursive: true });
  };
}

/**
 * The notices (their boxes) that cover an element matching `css`, by their texts. Notices sit
 * above the page; one over a header button would swallow the click meant for it.
 */
export async function noticesCovering(app, css) {
  return app.driver.executeScript(
    `const hit = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
     const targets = [...document.querySelectorAll(arguments[0])].map((e) => e.getBoundingClientRect());
     return [...document.querySelectorAll('.notice')]
       .filter((n) => targets.some((t) => hit(n.getBoundingClientRect(), t)))
       .map((n) => n.textContent);`,
    css,
  );
}

const escape = (app) => app.driver.actions().sendKeys(Key.ESCAPE).perform();

/**
 * Walks the thirteen screens of the interface from the sign-in screen, calling `visit(name)` on
 * each once it shows: sign-in (empty, and with a refused phone), résumés, the résumé create
 * dialog (with its error), a résumé, its link dialog, certificates, a certificate, its delete
 * question, its dialog, the type manager, the type editor, and settings with the backup form.
 * Signs in with `service` on the way and adds a certificate and a résumé to show.
 */
export async function visitEveryScreen(app, service, visit) {
  await find(app, 'input[type=tel]');
  await visit('sign-in');
  await fill(app, 'input[type=tel]', '1350013');
  await click(app, '获取验证码');
  await find(app, '#login-phone[aria-invalid=true]');
  await visit('sign-in-error');
  await signIn(app, service, '13500135000');

  // Something to show: a certificate of the first preset type, a résumé with a hidden section.
  const [type] = await app.call('list_cert_types');
  await app.call('create_cert', { typeId: type.id, name: '我的证件', notes: '', values: [] });
  const resume = await app.call('create_resume', { title: '求职简历', templateId: 'classic' });
  await app.call('set_resume_block_visible', { blockId: resume.blocks.at(-1).id, visible: false });

  await click(app, '简历管理');
  await text(app, '求职简历');
  await visit('resumes');
  await click(app, '创建简历');
  await click(app, '创建', '[role=dialog]');
  await find(app, '#resume-create-title[aria-invalid=true]');
  await visit('resume-create');
  await escape(app);
  await gone(app, '[role=dialog]');
  await (await text(app, '求职简历', 'div')).click();
  await find(app, '[data-testid=resume-block]');
  await visit('resume-detail');
  await click(app, '关联证件');
  await find(app, '[role=dialog]');
  await visit('resume-links');
  await escape(app);
  await gone(app, '[role=dialog]');

  await click(app, '证件管理');
  await text(app, '我的证件');
  await visit('certificates');
  await (await text(app, '我的证件', 'div')).click();
  await find(app, 'h1.detail-title');
  await visit('certificate-detail');
  await click(app, '删除');
  await find(app, '[role=alertdialog]');
  await visit('certificate-delete');
  await escape(app);
  await gone(app, '[role=alertdialog]');
  await click(app, '编辑');
  await find(app, '[role=dialog]');
  await visit('certificate-dialog');
  await escape(app);
  await gone(app, '[role=dialog]');
  await click(app, '返回列表');
  await click(app, '管理类型');
  await find(app, '[data-testid=type-row]');
  await visit('types');
  await act(app, async () => (await app.driver.findElement(By.css('[data-testid=type-row] button'))).click(), '编辑类型');
  await find(app, '[role=dialog]');
  await visit('type-editor');
  await escape(app);
  await gone(app, '[role=dialog]');

  await click(app, '设置');
  await click(app, '导出备份');
  await click(app, '导出到桌面');
  await find(app, '#backup-password[aria-invalid=true]');
  await visit('settings');
}

/**
 * Renders `count` document photos with the generator from `seed` and returns them in order:
 * each one's file, certificate type name and printed fields by name.
 */
export async function documentPhotos(t, count = 12, seed = 31) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'zennick-docs-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  execFileSync(path.join(buildDir, 'zennick-ocr-docgen'), ['--out', dir, '--count', String(count), '--seed', String(seed)]);
  const manifest = (await readFile(path.join(dir, 'manifest.jsonl'), 'utf8'))
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  return manifest.map((doc) => ({ file: path.join(dir, doc.file), type: doc.type, fields: Object.fromEntries(doc.fields) }));
}

/** The first identity card of the generator's photos (documentPhotos). */
export async function identityCardPhoto(t) {
  const card = (await documentPhotos(t)).find((doc) => doc.type === '身份证');
  assert.ok(card, 'the generator made an identity card');
  return { file: card.file, fields: card.fields };
}
