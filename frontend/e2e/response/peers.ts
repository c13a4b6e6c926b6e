import { type ChildProcess, spawn } from 'node:child_process';
import { type Server, createServer } from 'node:http';
import { type AddressInfo, createServer as createNetServer } from 'node:net';
import { test } from '../fixtures';

/** A port that nothing listens on at the moment it is returned. */
export async function freePort(): Promise<number> {
  const server = createNetServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

/** Until `url` answers; a peer whose process ended meanwhile fails at once. */
async function waitFor(url: string, deadlineMs: number, proc?: ChildProcess): Promise<void> {
  const deadline = Date.now() + deadlineMs;
  while (Date.now() < deadline) {
    if (proc && proc.exitCode !== null) throw new Error(`the peer for ${url} ended with ${proc.exitCode}`);
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${url} did not come up`);
}

/** Debian's httpbin, run by Debian's Python on a loopback port. */
export class Httpbin {
  private proc: ChildProcess | null = null;
  base = '';

  async start(): Promise<void> {
    const port = await freePort();
    this.proc = spawn(
      '/usr/bin/python3',
      ['-c', `from werkzeug.serving import run_simple; import httpbin; run_simple("127.0.0.1", ${port}, httpbin.app, threaded=True)`],
      { stdio: 'ignore' },
    );
    this.base = `http://127.0.0.1:${port}`;
    // Python takes seconds to load httpbin on a busy machine: a bound on a hang, not a pace.
    await waitFor(`${this.base}/get`, 60_000, this.proc);
  }

  async stop(): Promise<void> {
    const proc = this.proc;
    this.proc = null;
    if (!proc || proc.exitCode !== null) return;
    const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
    proc.kill('SIGTERM');
    await exited;
  }
}

/** Large JSON text of at least `bytes` characters. */
export function jsonOfSize(bytes: number): string {
  const items: string[] = [];
  let size = 2;
  for (let i = 0; size < bytes; i++) {
    const item = JSON.stringify({ id: i, text: `line ${i} `.padEnd(60, 'x') });
    items.push(item);
    size += item.length + 1;
  }
  return `[${items.join(',')}]`;
}

/** The bytes LocalPeer's /blob answers: a zip's signature and bytes that no text encoding keeps. */
export const BLOB_BYTES = Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0xfe, 0x80, 0xc3, 0x28]);

/**
 * What httpbin does not offer: bodies larger than 100 KB, a page with a script, and a binary
 * answer to a POST that counts how often it was asked.
 */
export class LocalPeer {
  private server: Server | null = null;
  base = '';
  blobRequests = 0;
  /** The calls to /big, by method. */
  readonly bigRequests: string[] = [];

  async start(): Promise<void> {
    this.server = createServer((req, res) => {
      const url = new URL(req.url ?? '/', 'http://localhost');
      if (url.pathname === '/big') {
        this.bigRequests.push(req.method ?? '');
        // `broken` spoils the text at its very end, far past its first screen
        const body = jsonOfSize(Number(url.searchParams.get('bytes') ?? 1_000_000)) + (url.searchParams.has('broken') ? ']' : '');
        res.writeHead(200, {
          'Content-Type': 'application/json',
          'Content-Disposition': 'attachment; filename="../../whole body.json"',
        });
        res.end(body);
      } else if (url.pathname === '/blob') {
        this.blobRequests++;
        res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Disposition': 'attachment; filename="report.zip"' });
        res.end(BLOB_BYTES);
      } else if (url.pathname === '/page') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(
          '<!doctype html><html><body><h1 id="title">Preview heading</h1>' +
            '<script>try { parent.__scriptRan = true; } catch (e) {} document.getElementById("title").textContent = "script ran";</script>' +
            '<img src="x" onerror="parent.__handlerRan = true"></body></html>',
        );
      } else {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('no such page');
      }
    });
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    this.base = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (server) await new Promise<void>((resolve) => server.close(() => resolve()));
  }
}

/** Starts the peers before the tests of the file that calls it, and stops them after. */
export function usePeers(...peers: { start(): Promise<void>; stop(): Promise<void> }[]): void {
  test.beforeAll(async () => {
    for (const peer of peers) await peer.start();
  });
  test.afterAll(async () => {
    for (const peer of peers) await peer.stop();
  });
}
