import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { LocalPeer, jsonOfSize } from '../response/peers';
import { expect, shown, test, waitFor } from './desktop-app';
import { bodyText, clickOn, enterUrl, send, status, waitForBody } from './page';

const peer = new LocalPeer();

/** The display's clipboard text, read by a GTK program of its own. */
async function pasteFromClipboard(): Promise<string> {
  const { stdout } = await promisify(execFile)('/usr/bin/python3', [join(__dirname, 'clipboard.py')], {
    maxBuffer: 64 << 20,
    timeout: 30_000,
  });
  return stdout;
}
test.beforeAll(() => peer.start());
test.afterAll(() => peer.stop());

const colouredSpans = () => document.querySelectorAll('[data-testid="response-body"] .view-lines span[class^="mtk"]:not(.mtk1)').length;

// Indented, the 10 MB answer is past the editor's own 300k lines, which it shows plain.
test('a 1 MB (coloured) and a 10 MB JSON answer are shown whole, and Copy gives the whole text', async ({ wd: browser }) => {
  for (const [bytes, coloured] of [
    [1_000_000, true],
    [10_000_000, false],
  ] as const) {
    const sent = jsonOfSize(bytes);
    const items = JSON.parse(sent) as { id: number }[];
    const last = items[items.length - 1].id;
    await enterUrl(browser, `${peer.base}/big?bytes=${bytes}`);
    await send(browser);
    await status(browser, /^200 OK/, 60_000);
    expect(await browser.$('[data-testid="response-truncated"]').isExisting()).toBe(false);

    // The editor holds it to the last item: its end shows after Ctrl+End (again while the
    // editor may still be taking the text in).
    await waitForBody(browser, '"id": 0,');
    const editor = await shown(browser, '[data-testid="response-body"] app-monaco-editor');
    await waitFor(
      `the last item (${last})`,
      async () => {
        await editor.click();
        await browser.keys(['Control', 'End']);
        return (await bodyText(browser)).includes(`"id": ${last},`);
      },
      30_000,
    );
    if (coloured) await waitFor('colours at its end', async () => (await browser.execute(colouredSpans)) > 0);
    else expect(await browser.execute(colouredSpans)).toBe(0);

    // Copy, then another program's paste gives the whole text back.
    await clickOn(browser, { role: 'button', name: 'Copy response' });
    await waitFor('the copy', () =>
      browser.execute(() => document.querySelector('button[aria-label="Copy response"]')?.getAttribute('title') === 'Copied'),
    );
    const pasted = await pasteFromClipboard();
    expect(pasted.length).toBeGreaterThanOrEqual(sent.length);
    expect(JSON.stringify(JSON.parse(pasted))).toBe(sent);
  }
});
