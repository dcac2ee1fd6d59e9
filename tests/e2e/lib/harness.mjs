// Drives the real window (build/zennick --automation) through WebKitWebDriver and Selenium.
// Every app gets its own WebKitWebDriver on a free port and fresh folders: data (XDG_DATA_HOME),
// config, cache, home and desktop, so tests never share state. See README.md.
import { spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By, until } from 'selenium-webdriver';

export { By, until };

const here = path.dirname(fileURLToPath(import.meta.url));

/** The build folder holding `zennick` (run.sh sets ZENNICK_BUILD_DIR). */
export const buildDir = path.resolve(process.env.ZENNICK_BUILD_DIR ?? path.join(here, '../../../build'));
/** Screenshots and logs of every test land here. */
export const artifactsDir = path.join(buildDir, 'e2e-artifacts');
export const APP_ID = 'com.zennick.app';

/** A TCP port nobody listens on right now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * The stand-in account service of this test file: each file runs in its own process and gets
 * its own free port, so runs side by side (or anything else on the build's default port) never
 * answer each other's sign-ins. Every launched window is pointed at it.
 */
export const accountListen = `127.0.0.1:${await freePort()}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForDriver(url, child, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

function safeName(name) {
  return String(name).replace(/[^\p{L}\p{N}._-]+/gu, '_').slice(0, 120) || 'app';
}

/** Fresh folders for one run of the application (see README.md), and its environment. */
async function freshDirs() {
  const root = await mkdtemp(path.join(os.tmpdir(), 'zennick-e2e-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'data'),
    appData: path.join(root, 'data', APP_ID),
    config: path.join(root, 'config'),
    cache: path.join(root, 'cache'),
    desktop: path.join(root, 'desktop'),
  };
  for (const d of [dirs.home, dirs.data, dirs.config, dirs.cache, dirs.desktop]) {
    await mkdir(d, { recursive: true });
  }
  await writeFile(path.join(dirs.config, 'user-dirs.dirs'), `XDG_DESKTOP_DIR="${dirs.desktop}"\n`);
  const env = {
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
  };
  return { dirs, env };
}

/**
 * Starts the application in a fresh environment and waits until its page has the bridge.
 * @param {object} [options]
 * @param {string} [options.name] used for artefact file names (screenshots, driver log)
 * @param {(dirs: object) => Promise<void>} [options.prepare] runs before launch, e.g. to seed
 *   files into dirs.data / dirs.desktop
 * @param {Record<string,string>} [options.env] extra environment for the application
 * @param {string[]} [options.args] extra arguments for the application (after --automation)
 */
export async function launchApp(options = {}) {
  const name = safeName(options.name ?? 'app');
  const { dirs, env } = await freshDirs();
  if (options.prepare) await options.prepare(dirs);

  await mkdir(artifactsDir, { recursive: true });
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const log = createWriteStream(path.join(artifactsDir, `${name}.log`));
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env, ...(options.env ?? {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
    // Its own process group: closing kills the driver and the application it started.
    detached: true,
  });
  driverProcess.stdout.pipe(log);
  driverProcess.stderr.pipe(log);

  const app = new App({ name, dirs, driverProcess, log });
  try {
    await waitForDriver(url, driverProcess);
    const capabilities = {
      'webkitgtk:browserOptions': {
        binary: path.join(buildDir, 'zennick'),
        args: ['--automation', `--account-url=http://${accountListen}`, ...(options.args ?? [])],
      },
    };
    // withCapabilities() replaces the capabilities, so the browser name goes after it; it must
    // equal the application's name.
    const session = new Builder()
      .withCapabilities(capabilities)
      .forBrowser('Zennick')
      .usingServer(url)
      .build();
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('no WebDriver session within 60 s')), 60000);
    });
    try {
      app.driver = await Promise.race([session, timeout]);
    } finally {
      clearTimeout(timer);
    }
    await app.driver.manage().setTimeouts({ script: 60000 });
    await app.waitForBridge();
  } catch (e) {
    await app.close();
    throw e;
  }
  return app;
}

export class App {
  constructor({ name, dirs, driverProcess, log }) {
    this.name = name;
    /** Folders of this run: root, home, data (XDG_DATA_HOME), appData, config, cache, desktop. */
    this.dirs = dirs;
    /** The selenium WebDriver of the session. */
    this.driver = null;
    this.driverProcess = driverProcess;
    this.log = log;
    this.closed = false;
    this.shots = 0;
  }

  /** Waits until the page has loaded and window.__zennick exists. */
  async waitForBridge(timeoutMs = 20000) {
    await this.driver.wait(
      () =>
        this.driver.executeScript(
          'return document.readyState === "complete" && !!(window.__zennick && window.__zennick.invoke);',
        ),
      timeoutMs,
      'the page did not get the bridge',
    );
  }

  /**
   * Calls a command through the page's bridge, as the interface does.
   * @returns {Promise<{ok: any} | {error: string}>}
   */
  async invoke(cmd, args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [cmd, args, hasArgs] = arguments;
       const call = hasArgs ? window.__zennick.invoke(cmd, args) : window.__zennick.invoke(cmd);
       call.then(
         (value) => done({ ok: value === undefined ? null : value }),
         (error) => done({ error: typeof error === 'string' ? error : { notAString: String(error) } }),
       );`,
      cmd,
      args ?? null,
      args !== undefined,
    );
  }

  /** The command's result; throws with the error text when it is rejected. */
  async call(cmd, args) {
    const r = await this.invoke(cmd, args);
    if ('error' in r) throw new Error(`${cmd} rejected: ${JSON.stringify(r.error)}`);
    return r.ok;
  }

  /** Waits two animation frames, so what a screenshot shows matches the DOM. */
  async settle() {
    await this.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
    );
  }

  /** Saves a PNG of the page under build/e2e-artifacts; returns its path. */
  async screenshot(label = 'shot') {
    await this.settle();
    const png = await this.driver.takeScreenshot();
    const file = path.join(artifactsDir, `${this.name}-${String(++this.shots).padStart(2, '0')}-${safeName(label)}.png`);
    await writeFile(file, png, 'base64');
    return file;
  }

  /** Ends the session (a final screenshot first), stops the driver, removes the folders. */
  async close({ keepDirs = false } = {}) {
    if (this.closed) return;
    this.closed = true;
    if (this.driver) {
      await this.screenshot('final').catch(() => {});
      await this.driver.quit().catch(() => {});
    }
    const group = -this.driverProcess.pid;
    const signalGroup = (sig) => {
      try {
        process.kill(group, sig);
      } catch {
        // already gone
      }
    };
    if (this.driverProcess.exitCode === null) {
      const exited = new Promise((r) => this.driverProcess.once('exit', r));
      signalGroup('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
    }
    signalGroup('SIGKILL'); // anything the driver left behind
    this.log.end();
    if (!keepDirs) await rm(this.dirs.root, { recursive: true, force: true });
  }
}

/**
 * For node:test: launches the app for test context `t` and closes it when the test ends.
 *   test('…', async (t) => { const app = await useApp(t); … });
 */
export async function useApp(t, options = {}) {
  const app = await launchApp({ name: t.fullName ?? t.name, ...options });
  t.after(() => app.close());
  return app;
}

/**
 * Runs build/zennick itself, without WebDriver, in fresh folders: for what only a plain start
 * shows (its environment, its output). `close()` ends it and removes the folders.
 * @param {string[]} args
 * @param {{env?: Record<string,string>}} [options] extra environment
 * @returns {Promise<{child: import('node:child_process').ChildProcess, dirs: object,
 *   stdout: () => string, stderr: () => string, close: () => Promise<void>}>}
 */
export async function spawnApp(args, options = {}) {
  const { dirs, env } = await freshDirs();
  const child = spawn(path.join(buildDir, 'zennick'), args, {
    env: { ...process.env, ...env, ...(options.env ?? {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  return {
    child,
    dirs,
    stdout: () => out,
    stderr: () => err,
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        if ((await Promise.race([exited.then(() => true), sleep(5000)])) !== true) {
          child.kill('SIGKILL');
          await exited;
        }
      }
      // The web processes may still be finishing their cache writes for a moment.
      await rm(dirs.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}
