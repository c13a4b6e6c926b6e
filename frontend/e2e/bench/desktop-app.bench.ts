import { test } from '../fixtures';
import { APP_BINARY } from '../webkit/desktop-app';
import { existsSync } from 'node:fs';
import { type Engine, SEND, bodyShows, chromium, inDesktopApp, longestBlock, now, ownFetchAndParse, pause, sendAndShow } from './engines';
import { row } from './figures';
import { type Target, startTarget } from './page-bench';

// The page's figures in the desktop app (WebKitGTK, the staged app under WebDriver) beside the
// same steps in Chromium in the same run, and beside the page's own fetch and parse of the same
// answer in the same engine. Blocks are gaps in a 4 ms heartbeat in both engines, as WebKit
// reports no long tasks. Nothing here asserts a speed.

let target: Target;
test.beforeAll(async () => (target = await startTarget()));
test.afterAll(async () => new Promise<void>((resolve) => target.server.close(() => resolve())));
// the desktop app starts its own service on the shipped port; the Chromium half starts one itself
test.use({ startBackend: false });
test.setTimeout(900_000);

type Figures = Record<string, number>;

/** Runs `steps` in Chromium, then in the desktop app, each with the service to itself. */
async function bothEngines(
  page: Parameters<typeof chromium>[0],
  backend: { start(): Promise<void>; stop(): Promise<void> },
  steps: (engine: Engine) => Promise<Figures>,
): Promise<{ Chromium: Figures; WebKit: Figures }> {
  test.skip(!existsSync(APP_BINARY), `the desktop app is not built (${APP_BINARY})`);
  await backend.start();
  let inChromium: Figures;
  try {
    inChromium = await steps(chromium(page));
  } finally {
    await backend.stop();
  }
  const inWebKit = await inDesktopApp(steps);
  return { Chromium: inChromium, WebKit: inWebKit };
}

/** One row per figure, the desktop app's against Chromium's; then those with a floor against the engine's own. */
function rows(title: string, figures: { Chromium: Figures; WebKit: Figures }, floors: Record<string, string> = {}): void {
  console.log(`== ${title} (desktop app, WebKitGTK; reference: Chromium, same steps, same run)`);
  for (const [name, value] of Object.entries(figures.WebKit)) row(`WebKit: ${name}`, value, figures.Chromium[name] ?? -1, 'ms');
  for (const [name, floor] of Object.entries(floors)) {
    for (const engine of ['WebKit', 'Chromium'] as const)
      row(`${engine}: ${name} (ref. own fetch and parse)`, figures[engine][name], figures[engine][floor], 'ms');
  }
}

const MARKER = 'item 0"';

/** Opens a tab on `url`, with the editor loaded and the page idle. */
async function openIdle(engine: Engine, url: string, mb: number): Promise<void> {
  await fetch(url).then((r) => r.arrayBuffer()); // the target makes the body once, before any clock
  await engine.open(url, { maxResponseSizeMb: Math.max(2, 2 * mb), maxDiffSizeMb: Math.max(2, 2 * mb) });
  await engine.until('the code editor', () => 'monaco' in window, null, 60_000);
  await pause(1000);
}

const VIEWS = '[role="tablist"][aria-label="Response views"] [role="tab"]';

test('first response after start-up', async ({ page, backend }) => {
  const figures = await bothEngines(page, backend, async (engine) => {
    // sent at once, while the editor may still be loading
    await engine.open(target.url(0.001));
    const first = await sendAndShow(engine, MARKER);
    await pause(1500);
    const firstLongest = await longestBlock(engine, first.clicked, await now(engine));
    const later = await sendAndShow(engine, MARKER);
    await pause(1500);
    return {
      'first response after start-up, click to body shown': first.shown - first.clicked,
      'first response after start-up, longest block': firstLongest,
      'a later response, click to body shown': later.shown - later.clicked,
      'a later response, longest block': await longestBlock(engine, later.clicked, await now(engine)),
    };
  });
  rows('first response after start-up', figures);
});

for (const mb of [1, 10, 20]) {
  test(`${mb} MB JSON answer to body shown`, async ({ page, backend }) => {
    const shownName = `${mb} MB JSON, answer to body shown`;
    const figures = await bothEngines(page, backend, async (engine) => {
      await openIdle(engine, target.url(mb), mb);
      const shown = await sendAndShow(engine, MARKER);
      // settled: the whole text in the editor, coloured where it is coloured
      await pause(mb >= 10 ? 4000 : 2500);
      const longest = await longestBlock(engine, shown.clicked, await now(engine));
      const own = await ownFetchAndParse(engine);
      return {
        [shownName]: shown.shown - shown.answered,
        [`${mb} MB JSON, longest block, Send to settled view`]: longest,
        [`${mb} MB JSON, own fetch and parse`]: own.ms,
        [`${mb} MB JSON, longest block of the own fetch and parse`]: own.longest,
      };
    });
    rows(`${mb} MB JSON answer`, figures, { [shownName]: `${mb} MB JSON, own fetch and parse` });
  });
}

test('with a 20 MB JSON answer shown: Send again, Headers and back', async ({ page, backend }) => {
  const figures = await bothEngines(page, backend, async (engine) => {
    await openIdle(engine, target.url(20), 20);
    await sendAndShow(engine, MARKER);
    await pause(4000);
    const clicked = await now(engine);
    await engine.click(SEND);
    const sent = await engine.until(
      'the request to leave',
      (after) => {
        const at = (window as unknown as { __bench: { sentAt: number } }).__bench.sentAt;
        return at > after ? at : null;
      },
      clicked,
    );
    await pause(500);
    const resendLongest = await longestBlock(engine, clicked, await now(engine));
    await bodyShows(engine, MARKER);
    await pause(4000);
    const from = await now(engine);
    await engine.click(VIEWS, 'Headers');
    await engine.until('the headers', () => !!document.querySelector('.rp-headers')?.getClientRects().length);
    const back = await now(engine);
    await engine.click(VIEWS, 'Body');
    const toBody = (await bodyShows(engine, MARKER)) - back;
    await pause(1000);
    return {
      '20 MB JSON shown, Send again to request sent': sent - clicked,
      '20 MB JSON shown, longest block, Send again': resendLongest,
      '20 MB JSON shown, Headers to Body shown': toBody,
      '20 MB JSON shown, longest block, Headers and back': await longestBlock(engine, from, await now(engine)),
    };
  });
  rows('with a 20 MB JSON answer shown', figures);
});

test('Diff of two 1 MB JSON answers', async ({ page, backend }) => {
  const figures = await bothEngines(page, backend, async (engine) => {
    await openIdle(engine, target.url(1), 1);
    await sendAndShow(engine, MARKER);
    await sendAndShow(engine, MARKER);
    await pause(2500);
    const from = await now(engine);
    await engine.click(VIEWS, 'Diff');
    const shown = await engine.until('the diff', () =>
      (document.querySelector('[data-testid="diff-latest"]')?.textContent ?? '').includes('"name": "item 0"') ? performance.now() : null,
    );
    await pause(1000);
    return {
      'Diff of two 1 MB JSON answers, click to lines shown': shown - from,
      'Diff of two 1 MB JSON answers, longest block': await longestBlock(engine, from, await now(engine)),
    };
  });
  rows('Diff view', figures);
});

test('Preview table of a 1 MB JSON array', async ({ page, backend }) => {
  const figures = await bothEngines(page, backend, async (engine) => {
    await openIdle(engine, target.url(1), 1);
    await sendAndShow(engine, MARKER);
    await pause(2500);
    const from = await now(engine);
    await engine.click(VIEWS, 'Preview');
    const shown = await engine.until('the preview table', () =>
      document.querySelectorAll('.rp-preview-table td')[1]?.textContent?.trim() === 'item 0' ? performance.now() : null,
    );
    await pause(1000);
    return {
      'Preview table of a 1 MB JSON array, click to first row': shown - from,
      'Preview table of a 1 MB JSON array, longest block': await longestBlock(engine, from, await now(engine)),
    };
  });
  rows('Preview table', figures);
});

test('HTML preview of 6 MB after Render anyway', async ({ page, backend }) => {
  const figures = await bothEngines(page, backend, async (engine) => {
    const url = target.url(6, 'html');
    await fetch(url).then((r) => r.arrayBuffer());
    await engine.open(url, { maxResponseSizeMb: 12 });
    await pause(1000);
    await engine.click(SEND);
    await engine.until('the answer', () =>
      /^200/.test(document.querySelector('[data-testid="response-status"]')?.textContent?.trim() ?? ''),
    );
    await pause(2500);
    await engine.click(VIEWS, 'Preview');
    await engine.until('Render anyway', () => !!document.querySelector('.rp-held-btn'));
    await pause(500);
    // the frame's first row and its last, polled each frame in the page
    await engine.run(() => {
      const bench = (window as unknown as { __bench: { shownAt: number; doneAt: number } }).__bench;
      bench.shownAt = 0;
      bench.doneAt = 0;
      const poll = () => {
        const doc = document.querySelector<HTMLIFrameElement>('.rp-preview-frame')?.contentDocument;
        const cells = doc?.getElementsByTagName('td');
        if (!bench.shownAt && cells && cells.length > 1 && cells[1].textContent === 'item 0') bench.shownAt = performance.now();
        if (bench.shownAt && doc?.readyState === 'complete' && doc.querySelector('tr:last-child td')?.textContent !== '')
          bench.doneAt = performance.now();
        if (!bench.doneAt) requestAnimationFrame(poll);
      };
      requestAnimationFrame(poll);
    });
    const from = await now(engine);
    await engine.click('.rp-held-btn');
    const done = await engine.until(
      'the whole page',
      () => (window as unknown as { __bench: { doneAt: number } }).__bench.doneAt || null,
      null,
      300_000,
    );
    const first = await engine.run(() => (window as unknown as { __bench: { shownAt: number } }).__bench.shownAt);
    await pause(1000);
    return {
      '6 MB HTML preview, Render anyway to first row': first - from,
      '6 MB HTML preview, Render anyway to the whole page': done - from,
      '6 MB HTML preview, longest block': await longestBlock(engine, from, await now(engine)),
    };
  });
  rows('HTML preview', figures);
});
