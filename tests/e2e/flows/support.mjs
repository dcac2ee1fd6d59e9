// Shared steps of the interface flows: the stand-in account service and a few UI helpers.
import { spawn } from 'node:child_process';
import { cp } from 'node:fs/promises';
import path from 'node:path';
import readline from 'node:readline';
import { Key } from 'selenium-webdriver';
import { By, buildDir, until } from '../lib/harness.mjs';

/** The application's account service address is a build setting; its default is this port. */
export const ACCOUNT_LISTEN = '127.0.0.1:18080';
const WAIT = 10000;

/**
 * Starts the stand-in account service in development mode on the application's default address.
 * Issued codes are read from its standard output (`code PHONE CODE`). Give `db` to keep the
 * accounts (and so the user ids, which select the data key) across restarts.
 */
export async function startAccountService({ db } = {}) {
  const args = ['--listen', ACCOUNT_LISTEN, '--dev'];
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

/** A visible button whose text, trimmed, is `label` (labels like " 保存" carry a leading space). */
export async function button(app, label, root) {
  const locator = By.xpath(`.//button[normalize-space(.)=${xpathText(label)}]`);
  const scope = root ?? (await app.driver.findElement(By.css('body')));
  await app.driver.wait(async () => (await scope.findElements(locator)).length > 0, WAIT, `button ${label}`);
  return scope.findElement(locator);
}

export async function click(app, label, root) {
  await (await button(app, label, root)).click();
}

/** Waits for an element by CSS selector and returns it. */
export async function find(app, css, root) {
  if (root) {
    await app.driver.wait(async () => (await root.findElements(By.css(css))).length > 0, WAIT, css);
    return root.findElement(By.css(css));
  }
  return app.driver.wait(until.elementLocated(By.css(css)), WAIT, css);
}

/** Waits until no element matches `css`. */
export async function gone(app, css) {
  await app.driver.wait(async () => (await app.driver.findElements(By.css(css))).length === 0, WAIT, `${css} gone`);
}

/** Waits until an element with exactly this text (trimmed) exists; returns it. */
export async function text(app, content, tag = '*') {
  return app.driver.wait(
    until.elementLocated(By.xpath(`//${tag}[normalize-space(.)=${xpathText(content)}]`)),
    WAIT,
    `text ${content}`,
  );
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
  const phoneInput = await find(app, 'input[type=tel]');
  await typeInto(phoneInput, phone);
  await click(app, '获取验证码');
  const code = await service.codeFor(phone);
  const codeInput = await find(app, 'input[placeholder="短信验证码"]');
  await typeInto(codeInput, code);
  await click(app, '登录');
  await find(app, '.sidebar');
}

/** Copies the application-data folder of one run into the next one's (a restart on the same data). */
export function reuseDataOf(previous) {
  return async (dirs) => {
    await cp(previous.dirs.appData, dirs.appData, { recursive: true });
  };
}
