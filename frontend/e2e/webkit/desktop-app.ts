import { test as base, expect } from '@playwright/test';
import { type ChildProcess, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { remote } from 'webdriverio';
import { freePort } from '../response/peers';

export { expect };

/** What `make build` stages: the desktop app with its service beside it. */
export const APP_BINARY = resolve(__dirname, '..', '..', '..', 'build', 'stage', 'quillon');
/** The service the app starts, on its shipped port. */
export const APP_API = 'http://localhost:5555/api';
const DRIVER = '/usr/bin/WebKitWebDriver';

export type Browser = WebdriverIO.Browser;

async function until<T>(what: string, deadlineMs: number, probe: () => Promise<T | undefined | false>): Promise<T> {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** The processes `pid` started that still run. */
function childrenOf(pid: number): number[] {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
}

async function serviceAnswers(): Promise<boolean> {
  try {
    return (await fetch(`${APP_API}/collections`)).ok;
  } catch {
    return false;
  }
}

/**
 * The real desktop app under WebKit's WebDriver server, in a home folder of its own. The
 * server starts the app with --automation and drives its main window's page; the app's
 * standard output (the page's console among it) is kept for the failure report.
 */
export class DesktopApp {
  readonly home: string;
  output = '';
  private driver: ChildProcess | null = null;
  private session: Browser | null = null;

  constructor(home?: string) {
    this.home = home ?? mkdtempSync(join(tmpdir(), 'quillon-webkit-'));
  }

  get browser(): Browser {
    if (!this.session) throw new Error('the app is not running');
    return this.session;
  }

  /** Starts the driver and a session; `binary` replaces the staged app (a test's wrapper). */
  async start(binary = APP_BINARY, sessionTimeoutMs = 60_000): Promise<Browser> {
    if (await serviceAnswers()) throw new Error('Something already answers on port 5555; stop it before the tests.');
    const port = await freePort();
    const env = {
      ...process.env,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, '.local', 'share'),
      XDG_CONFIG_HOME: join(this.home, '.config'),
      XDG_CACHE_HOME: join(this.home, '.cache'),
      NO_AT_BRIDGE: '1',
    };
    for (const dir of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]) mkdirSync(dir, { recursive: true });
    const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.driver = driver;
    driver.stdout?.on('data', (d) => (this.output += d));
    driver.stderr?.on('data', (d) => (this.output += d));
    await until('the WebDriver server', 15_000, async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok);
    this.session = await remote({
      hostname: '127.0.0.1',
      port,
      logLevel: 'silent',
      connectionRetryCount: 0,
      connectionRetryTimeout: sessionTimeoutMs,
      capabilities: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } as WebdriverIO.Capabilities,
    });
    await this.ready();
    return this.session;
  }

  /** The app's own processes, those the driver started. */
  pids(): number[] {
    return this.driver?.pid ? childrenOf(this.driver.pid) : [];
  }

  /** The page is drawn (its rail shows) and its start-up screen gone. */
  async ready(): Promise<void> {
    const browser = this.browser;
    // A bound on a hang: the page's first load on two busy cores takes tens of seconds.
    await until('the app page', 90_000, () =>
      browser.execute(
        () =>
          document.readyState === 'complete' &&
          !!document.querySelector('button[aria-label="Settings"]')?.getClientRects().length &&
          !document.querySelector('[data-testid="startup-screen"]'),
      ),
    );
  }

  /** Ends the session and waits for the app (and so its service) to be gone. */
  async stop(): Promise<void> {
    const session = this.session;
    this.session = null;
    if (session) await session.deleteSession().catch(() => undefined);
    const driver = this.driver;
    this.driver = null;
    if (driver && driver.exitCode === null) {
      // The driver leaves the app it started running when it ends: end it too, by its id.
      const started = childrenOf(driver.pid!);
      const exited = new Promise<void>((r) => driver.once('exit', () => r()));
      driver.kill('SIGTERM');
      await exited;
      for (const pid of started) {
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // already gone
        }
      }
      await until('the app to end', 15_000, async () => started.every((pid) => !existsSync(`/proc/${pid}`)));
    }
    // The service ends with the app; its port free means the app is gone too.
    await until('the app to end', 15_000, async () => !(await serviceAnswers()));
  }

  /** The whole display as a PNG: the window with whatever native dialog it has open. */
  displayShot(): Buffer | null {
    try {
      return execFileSync('import', ['-window', 'root', 'png:-'], { timeout: 10_000, maxBuffer: 64 << 20 });
    } catch {
      return null;
    }
  }

  /** The window's page as a PNG, when a session runs. */
  async screenshot(): Promise<Buffer | null> {
    if (!this.session) return null;
    const shot = await Promise.race([
      this.session.takeScreenshot().catch(() => null),
      new Promise<null>((r) => setTimeout(() => r(null), 10_000)),
    ]);
    return shot ? Buffer.from(shot, 'base64') : null;
  }

  async restart(): Promise<Browser> {
    await this.stop();
    return this.start();
  }

  dispose(): void {
    rmSync(this.home, { recursive: true, force: true });
  }
}

interface Fixtures {
  app: DesktopApp;
  /** The app's page under WebDriver, started for the test. */
  wd: Browser;
}

export const test = base.extend<Fixtures>({
  app: async ({}, use, testInfo) => {
    testInfo.skip(!existsSync(APP_BINARY), `the desktop app is not built (${APP_BINARY})`);
    const app = new DesktopApp();
    try {
      await use(app);
    } finally {
      if (testInfo.status !== testInfo.expectedStatus) {
        // Kept as files beside the error context, as the Chromium suite keeps its own.
        const keep = async (name: string, body: Buffer | string | null, contentType: string) => {
          if (body === null) return;
          const path = testInfo.outputPath(name);
          writeFileSync(path, body);
          await testInfo.attach(name, { path, contentType });
        };
        await keep('window.png', await app.screenshot(), 'image/png');
        await keep('display.png', app.displayShot(), 'image/png');
        await keep('console.txt', app.output, 'text/plain');
      }
      await app.stop();
      app.dispose();
    }
  },
  wd: async ({ app }, use) => {
    await use(await app.start());
  },
});

/** Runs in the page: the element's box, or null when none matches. */
export async function box(browser: Browser, selector: string) {
  return browser.execute((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { top: r.top, left: r.left, width: r.width, height: r.height, bottom: r.bottom, right: r.right };
  }, selector);
}

/** Waits for an element the page shows. */
export async function shown(browser: Browser, selector: string, timeout = 10_000) {
  // Asked of the page itself: the driver's own element lookups may fail while Angular re-renders.
  await until(`${selector} to show`, timeout, () =>
    browser.execute((s) => {
      const el = document.querySelector(s);
      return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    }, selector),
  );
  // The driver's lookup may meet a node Angular just replaced: asked again until it holds.
  return until(`${selector} to be found`, timeout, async () => {
    const el = await browser.$(selector).getElement();
    return (await el.isExisting()) ? el : undefined;
  });
}

/** Waits until `probe` gives a truthy value, and returns it; the deadline only bounds a hang. */
export function waitFor<T>(what: string, probe: () => Promise<T | undefined | false>, deadlineMs = 10_000): Promise<T> {
  return until(what, deadlineMs, probe);
}
