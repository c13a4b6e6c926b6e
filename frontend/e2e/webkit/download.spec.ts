import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BLOB_BYTES, Httpbin, LocalPeer } from '../response/peers';
import { expect, test, waitFor } from './desktop-app';
import { clickOn, enterUrl, send, status } from './page';

const httpbin = new Httpbin();
const peer = new LocalPeer();
test.beforeAll(async () => {
  await httpbin.start();
  await peer.start();
});
test.afterAll(async () => {
  await httpbin.stop();
  await peer.stop();
});

const xdotool = (...args: string[]) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 15_000 });

/** The native save dialog's window, once it shows; WebDriver cannot reach its widgets. */
async function saveDialog(): Promise<string> {
  return waitFor(
    'the save dialog',
    async () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', '^Save File$').trim().split('\n')[0] || undefined;
      } catch {
        return undefined; // xdotool fails while no window matches
      }
    },
    20_000,
  );
}

test('a text and a binary answer are downloaded through the native save dialog, byte for byte', async ({ app, wd: browser }) => {
  const robots = Buffer.from(await (await fetch(`${httpbin.base}/robots.txt`)).arrayBuffer());
  for (const [url, expected, name] of [
    [`${httpbin.base}/robots.txt`, robots, 'robots.txt'],
    [`${peer.base}/blob`, BLOB_BYTES, 'report-copy.zip'],
  ] as const) {
    await enterUrl(browser, url);
    await send(browser);
    await status(browser, /^200 OK/);
    await clickOn(browser, { role: 'button', name: 'Download response' });

    // Typed into the dialog's name field as a user would: a whole path replaces the offered name.
    const target = join(app.home, name);
    const dialog = await saveDialog();
    xdotool('windowactivate', '--sync', dialog, 'key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', '10', target);
    xdotool('key', '--clearmodifiers', 'Return');
    const written = await waitFor(
      `${target}`,
      async () => (existsSync(target) && readFileSync(target).length >= expected.length ? readFileSync(target) : undefined),
      20_000,
    );
    expect(written.equals(expected)).toBe(true);
  }
});
