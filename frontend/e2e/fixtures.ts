import { test as base, expect, type Page, type Route } from '@playwright/test';
import { type ChildProcess, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { blankTab } from '../src/app/core/tab-record';

export { expect };

/** The service's port as the shipped page and the desktop host know it. */
export const SHIPPED_PORT = 5555;
/** The address the page calls, as shipped; match the page's own requests against it. */
export const PAGE_API = `http://localhost:${SHIPPED_PORT}/api`;

/** Each parallel worker runs its service on a port of its own, from this one on. */
const WORKER_PORT_BASE = 5600;
const workerPort = (parallelIndex: number) => WORKER_PORT_BASE + parallelIndex;

/**
 * Where this worker's service answers, for calls from outside the page (the test's
 * own fetches, URLs the service itself is asked to send to). The page keeps calling
 * PAGE_API; the fixture routes those calls here.
 */
export let API = `http://localhost:${workerPort(Number(process.env['TEST_PARALLEL_INDEX'] ?? 0))}/api`;
let servicePortOfWorker = workerPort(Number(process.env['TEST_PARALLEL_INDEX'] ?? 0));

/** What `make test` builds; QUILLON_API_EXE points elsewhere while developing. */
export const BACKEND_EXE = process.env['QUILLON_API_EXE'] ?? join(__dirname, '..', '..', 'build', 'stage', 'bin', 'Quillon.Api.exe');

async function answers(api: string): Promise<boolean> {
  try {
    const res = await fetch(`${api}/collections`);
    return res.ok;
  } catch {
    return false;
  }
}

/** The real back-end service, on this worker's port, with a data folder of its own. */
export class Backend {
  readonly dataDir = mkdtempSync(join(tmpdir(), 'quillon-e2e-'));
  readonly api: string;
  private proc: ChildProcess | null = null;
  private output = '';

  constructor(readonly port: number = servicePortOfWorker) {
    this.api = `http://localhost:${port}/api`;
  }

  async start(): Promise<void> {
    if (this.proc) return;
    if (await answers(this.api)) throw new Error(`Something already answers on port ${this.port}; stop it before the tests.`);
    const proc = spawn(BACKEND_EXE, ['--port', String(this.port), '--data-dir', this.dataDir], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.proc = proc;
    proc.stdout?.on('data', (d) => (this.output += d));
    proc.stderr?.on('data', (d) => (this.output += d));
    const deadline = Date.now() + 60_000;
    while (Date.now() < deadline) {
      if (proc.exitCode !== null) break;
      if (await answers(this.api)) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    await this.stop();
    throw new Error(`The back-end service did not come up:\n${this.output}`);
  }

  async stop(): Promise<void> {
    const proc = this.proc;
    this.proc = null;
    if (!proc || proc.exitCode !== null) return;
    const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
    proc.kill('SIGTERM');
    const timer = setTimeout(() => proc.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(timer);
  }

  /** A JSON call to the service, as another client would make it. */
  async call<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${this.api}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return (text ? JSON.parse(text) : undefined) as T;
  }

  dispose(): void {
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}

/** Set per project in playwright.config.ts. */
export interface ServiceOptions {
  /** The service's port: 0 (the default) for the worker's own, SHIPPED_PORT for tests that need it. */
  servicePort: number;
}

interface Fixtures {
  /** Start the service before the test (the default); off for tests that start it late. */
  startBackend: boolean;
  backend: Backend;
}

interface WorkerFixtures extends ServiceOptions {
  /** The port this worker's services listen on. */
  port: number;
}

export const test = base.extend<Fixtures, WorkerFixtures>({
  servicePort: [0, { scope: 'worker', option: true }],
  port: [
    async ({ servicePort }, use, workerInfo) => {
      const port = servicePort || workerPort(workerInfo.parallelIndex);
      servicePortOfWorker = port;
      API = `http://localhost:${port}/api`;
      await use(port);
    },
    { scope: 'worker' },
  ],
  startBackend: [true, { option: true }],
  backend: [
    async ({ startBackend, port }, use, testInfo) => {
      testInfo.skip(!existsSync(BACKEND_EXE), `the back-end service is not built (${BACKEND_EXE})`);
      const backend = new Backend(port);
      try {
        if (startBackend) await backend.start();
        await use(backend);
      } finally {
        await backend.stop();
        backend.dispose();
      }
    },
    { auto: true },
  ],
  // The page's calls to the shipped address reach this worker's service. The browser
  // still sees the shipped URL, so the content security policy is checked as shipped.
  context: async ({ context, port }, use) => {
    if (port !== SHIPPED_PORT) {
      await context.route(`${SHIPPED_ORIGIN}/**`, (route) => route.continue({ url: workerUrl(route.request().url(), port) }));
    }
    await use(context);
  },
  // A test's own page.route() handlers run first; their route.fetch() and
  // route.continue() go to this worker's service too.
  page: async ({ page, port }, use) => {
    if (port !== SHIPPED_PORT) {
      const route = page.route.bind(page);
      const unroute = page.unroute.bind(page);
      const wrapped = new WeakMap<object, (r: Route) => unknown>();
      const wrap = (handler: (r: Route) => unknown) => {
        const inner = (r: Route) => handler(toWorker(r, port));
        wrapped.set(handler, inner);
        return inner;
      };
      page.route = ((url, handler, options) => route(url, wrap(handler as (r: Route) => unknown), options)) as Page['route'];
      page.unroute = ((url, handler) => unroute(url, handler && (wrapped.get(handler) as typeof handler))) as Page['unroute'];
    }
    await use(page);
  },
});

const SHIPPED_ORIGIN = `http://localhost:${SHIPPED_PORT}`;

/** The same address on this worker's service. */
function workerUrl(url: string, port: number): string {
  return url.startsWith(`${SHIPPED_ORIGIN}/`) ? `http://localhost:${port}${url.slice(SHIPPED_ORIGIN.length)}` : url;
}

/** A route whose fetch() and continue() reach this worker's service unless told another address. */
function toWorker(route: Route, port: number): Route {
  const url = workerUrl(route.request().url(), port);
  return new Proxy(route, {
    get(target, key) {
      if (key === 'fetch') return (options: Parameters<Route['fetch']>[0] = {}) => target.fetch({ url, ...options });
      if (key === 'continue') return (options: Parameters<Route['continue']>[0] = {}) => target.continue({ url, ...options });
      const value = Reflect.get(target, key, target);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

/** Local storage of the app's origin, written before the app first boots. */
export async function seedStorage(page: Page, entries: Record<string, unknown>): Promise<void> {
  await page.goto('/splash.html');
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(items)) {
      localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
    }
  }, entries);
}

export async function readStorage(page: Page, key: string): Promise<string | null> {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

/**
 * Two animation frames: what the page started on the last step (a handler, the
 * promises it resolved at once, the paint) has run, so a test can check that
 * something did not happen.
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
}

/** Counts the page's loads of the collections: the start-up tries again every retry period. */
export function collectionLoads(page: Page): { count: number } {
  const seen = { count: 0 };
  page.on('request', (r) => {
    if (r.url() === `${PAGE_API}/collections`) seen.count++;
  });
  return seen;
}

/** Opens the app and waits for the start-up screen to go. */
export async function openApp(page: Page, path = '/'): Promise<void> {
  await page.goto(path);
  await expect(page.getByTestId('startup-screen')).toBeHidden();
}

/** A tab of the list under `quillon_tabs`, with the fields a new tab has. */
export function storedTab(id: string, name: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...blankTab(id, { name }), ...extra };
}
