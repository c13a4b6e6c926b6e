import { test as base, expect, type Page } from '@playwright/test';
import { type ChildProcess, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { blankTab } from '../src/app/core/tab-record';

export { expect };

export const API = 'http://localhost:5555/api';

/** What `make test` builds; QUILLON_API_EXE points elsewhere while developing. */
export const BACKEND_EXE = process.env['QUILLON_API_EXE'] ?? join(__dirname, '..', '..', 'build', 'stage', 'bin', 'Quillon.Api.exe');

async function answers(): Promise<boolean> {
  try {
    const res = await fetch(`${API}/collections`);
    return res.ok;
  } catch {
    return false;
  }
}

/** The real back-end service on port 5555 with a data folder of its own. */
export class Backend {
  readonly dataDir = mkdtempSync(join(tmpdir(), 'quillon-e2e-'));
  private proc: ChildProcess | null = null;
  private output = '';

  async start(): Promise<void> {
    if (this.proc) return;
    if (await answers()) throw new Error('Something already answers on port 5555; stop it before the tests.');
    const proc = spawn(BACKEND_EXE, ['--port', '5555', '--data-dir', this.dataDir], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.proc = proc;
    proc.stdout?.on('data', (d) => (this.output += d));
    proc.stderr?.on('data', (d) => (this.output += d));
    const deadline = Date.now() + 15_000;
    while (Date.now() < deadline) {
      if (proc.exitCode !== null) break;
      if (await answers()) return;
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
    const res = await fetch(`${API}${path}`, {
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

interface Fixtures {
  /** Start the service before the test (the default); off for tests that start it late. */
  startBackend: boolean;
  backend: Backend;
}

export const test = base.extend<Fixtures>({
  startBackend: [true, { option: true }],
  backend: [
    async ({ startBackend }, use, testInfo) => {
      testInfo.skip(!existsSync(BACKEND_EXE), `the back-end service is not built (${BACKEND_EXE})`);
      const backend = new Backend();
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
});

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

/** Opens the app and waits for the start-up screen to go. */
export async function openApp(page: Page, path = '/'): Promise<void> {
  await page.goto(path);
  await expect(page.getByTestId('startup-screen')).toBeHidden({ timeout: 15_000 });
}

/** A tab of the list under `quillon_tabs`, with the fields a new tab has. */
export function storedTab(id: string, name: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...blankTab(id, { name }), ...extra };
}
