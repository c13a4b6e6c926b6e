import { APP_API, type Browser, expect, test, waitFor } from './desktop-app';
import { boxOf, countOf, enterUrl, find } from './page';
import { XInput, middle } from './x-input';

/** The strip's tabs, in order, by the name each shows. */
function strip(browser: Browser): Promise<string[]> {
  return browser.execute(() =>
    [...document.querySelectorAll('app-tab-item')].map((t) => t.querySelector('span:nth-of-type(2)')?.textContent?.trim() ?? ''),
  );
}

const tabDragState = (browser: Browser) =>
  browser.execute(() => ({
    dragging: [...document.querySelectorAll('app-tab-item')].some((t) => t.classList.contains('dragging')),
    over: [...document.querySelectorAll('app-tab-item')].find((t) => t.classList.contains('drag-over'))?.textContent?.trim() ?? null,
  }));

/** Drags the tab named `from` onto the tab named `to` with the real pointer, and waits for the drag to end. */
async function dragTab(browser: Browser, x: XInput, from: string, to: string): Promise<void> {
  const source = middle(await boxOf(browser, { text: from }));
  await x.drag(source, async () => middle(await boxOf(browser, { text: to })), {
    started: async () => (await tabDragState(browser)).dragging,
    over: async () => (await tabDragState(browser)).over?.includes(to) ?? false,
  });
  await waitFor('the drag to end', async () => !(await tabDragState(browser)).dragging);
}

test('a tab dragged onto another takes its place, and pinned and unpinned tabs stay apart', async ({ app, wd: browser }) => {
  const names = ['http://alpha.test/', 'http://beta.test/', 'http://gamma.test/'];
  for (const [i, url] of names.entries()) {
    if (i > 0) await (await find(browser, { role: 'button', name: 'New request' })).click();
    await enterUrl(browser, url);
    await waitFor(`the tab of ${url}`, async () => (await strip(browser))[i] === url);
  }
  const x = await XInput.of(app);
  const [a, b, c] = names;

  await dragTab(browser, x, a, c); // rightwards: after the target
  expect(await strip(browser)).toEqual([b, c, a]);
  await dragTab(browser, x, a, b); // leftwards: before it
  expect(await strip(browser)).toEqual([a, b, c]);

  await (await find(browser, { text: c })).click({ button: 'right' });
  await (await find(browser, { role: 'menuitem', name: 'Pin Tab' })).click();
  await waitFor('the pin', async () => (await strip(browser))[0] === c);
  await dragTab(browser, x, b, c); // an unpinned tab onto a pinned one stays where it is
  expect(await strip(browser)).toEqual([c, a, b]);
  await dragTab(browser, x, b, a);
  expect(await strip(browser)).toEqual([c, b, a]);
});

interface StoredRequest {
  id: string;
  name: string;
  collectionId: string | null;
}

async function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${APP_API}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status}`);
  return (await res.json()) as T;
}

async function collectionOf(name: string): Promise<string | null | undefined> {
  return (await api<StoredRequest[]>('GET', '/requests')).find((r) => r.name === name)?.collectionId;
}

test('a sidebar row dragged onto a collection moves into it, and out to the loose list', async ({ app, wd: browser }) => {
  const shelf = await api<{ id: string }>('POST', '/collections', { name: 'Shelf', parentId: null });
  for (const name of ['Loose one', 'Loose two'])
    await api('POST', '/requests', {
      name,
      method: 'GET',
      url: 'http://127.0.0.1:9/x',
      headersJson: '[]',
      queryParamsJson: '[]',
      body: '',
      bodyType: 'none',
      authJson: '{"type":"none"}',
      collectionId: null,
      inheritHeaders: true,
      inheritQueryParams: true,
      inheritAuth: true,
      skippedCollectionIdsJson: '[]',
    });
  await browser.refresh();
  await app.ready();
  const x = await XInput.of(app);
  // The row under the pointer is marked as the drop target while the drag runs.
  const marked = (testId: string, name: string) => () =>
    browser.execute(
      (id, n) =>
        [...document.querySelectorAll(`[data-testid="${id}"]`)].some(
          (r) => r.classList.contains('drop-target') && r.textContent!.includes(n),
        ),
      testId,
      name,
    );

  await x.drag(middle(await boxOf(browser, { text: 'Loose one' })), async () => middle(await boxOf(browser, { text: 'Shelf' })), {
    over: marked('collection-row', 'Shelf'),
  });
  await waitFor('the move into the collection', async () => (await collectionOf('Loose one')) === shelf.id);

  // Out again, onto the loose list's other row.
  if ((await countOf(browser, { text: 'Loose one' })) === 0) await (await find(browser, { text: 'Shelf' })).click();
  await x.drag(middle(await boxOf(browser, { text: 'Loose one' })), async () => middle(await boxOf(browser, { text: 'Loose two' })), {
    over: marked('request-row', 'Loose two'),
  });
  await waitFor('the move out of the collection', async () => (await collectionOf('Loose one')) === null);
});

/** The width or height of the element of tag `tag`, in page pixels. */
const size = (browser: Browser, tag: string, side: 'width' | 'height') =>
  browser.execute((t, s) => Math.round(document.querySelector(t)!.getBoundingClientRect()[s as 'width' | 'height']), tag, side);

test('the sidebar, split and console resizers follow the real pointer', async ({ app, wd: browser }) => {
  const x = await XInput.of(app);

  // The sidebar's edge: just right of its panel.
  const aside = await boxOf(browser, { role: 'complementary' });
  const before = await size(browser, 'aside', 'width');
  await x.drag({ x: aside.right + 2, y: aside.top + aside.height / 2 }, { x: aside.right + 82, y: aside.top + aside.height / 2 });
  await waitFor('the wider sidebar', async () => (await size(browser, 'aside', 'width')) === before + 80);

  // The split between request and answer.
  const divider = await boxOf(browser, { role: 'separator', name: 'Drag to resize · double-click to reset' });
  const from = middle(divider);
  const vertical = divider.height > divider.width;
  const to = vertical ? { x: from.x - 100, y: from.y } : { x: from.x, y: from.y - 100 };
  const moved = async () => {
    const now = await boxOf(browser, { role: 'separator', name: 'Drag to resize · double-click to reset' });
    return vertical ? Math.abs(now.left - (divider.left - 100)) <= 2 : Math.abs(now.top - (divider.top - 100)) <= 2;
  };
  await x.drag(from, to);
  await waitFor('the split to follow', moved);

  // The console's top edge.
  await (await find(browser, { role: 'button', name: 'Console', match: 'has' })).click();
  const panel = await waitFor('the console', () =>
    browser.execute(() => {
      const el = document.querySelector('app-console-panel');
      const r = el?.getBoundingClientRect();
      return r && r.height > 0 ? { top: r.top, left: r.left, width: r.width, height: r.height } : undefined;
    }),
  );
  const edge = { x: panel.left + panel.width / 2, y: panel.top + 2 };
  await x.drag(edge, { x: edge.x, y: edge.y - 60 });
  await waitFor('the taller console', async () => (await size(browser, 'app-console-panel', 'height')) >= Math.round(panel.height) + 58);
});
