import type { Locator, Page } from '@playwright/test';
import { OVERSCAN_ROWS } from '../../src/app/shared/virtual-rows/virtual-rows';
import { expect, openApp, seedStorage, test } from '../fixtures';
import { RequestPane } from '../request/editor';
import { createCollection } from '../response/workspace';
import { Sidebar, type StoredCollection, requestIn, saveRequest } from './sidebar';

const COLLECTIONS = 2000;
const PER_COLLECTION = 20;
const ROW_PX = 28;

/** 2,000 collections of 20 requests each, as the service lists them; they live only in this listing. */
function bulk(): StoredCollection[] {
  return Array.from({ length: COLLECTIONS }, (_, c) => ({
    id: `bulk-${c}`,
    name: `Bulk ${c}`,
    parentId: null,
    headersJson: '[]',
    authJson: '{"type":"none"}',
    variablesJson: '[]',
    inheritAuth: true,
    requests: Array.from({ length: PER_COLLECTION }, (_, r) => ({
      id: `bulk-${c}-${r}`,
      name: `bulk ${c}-${r}`,
      url: `http://127.0.0.1:9/${c}/${r}`,
      method: 'GET',
      collectionId: `bulk-${c}`,
      headersJson: '[]',
      body: '',
      bodyType: 'none',
      inheritHeaders: true,
      inheritQueryParams: true,
      inheritAuth: true,
    })),
  }));
}

/** The service's own collections, first and last, with the bulk between them: every write goes to the real ones. */
async function listBulkBetween(page: Page): Promise<void> {
  await page.route('**/api/collections', async (route) => {
    if (route.request().method() !== 'GET') return route.fallback();
    const response = await route.fetch();
    const [first, ...rest] = (await response.json()) as StoredCollection[];
    await route.fulfill({ response, json: [first, ...bulk(), ...rest] });
  });
}

const drawnRows = (sidebar: Sidebar) => sidebar.panel.locator('.col-row, .req-row').count();

/** Where the pointer should go to land on `target`: a point the page hits it at, held still across two reads. */
async function landingPoint(page: Page, target: () => Locator): Promise<{ x: number; y: number }> {
  let point = { x: 0, y: 0 };
  await expect
    .poll(async () => {
      const before = await target().boundingBox();
      await page.waitForTimeout(100);
      const box = await target().boundingBox();
      if (!before || !box || before.y !== box.y) return false;
      point = { x: box.x + Math.min(20, box.width / 2), y: box.y + box.height / 2 };
      return target().evaluate((el, at) => el.contains(document.elementFromPoint(at.x, at.y)), point);
    })
    .toBe(true);
  return point;
}

/** A mouse drag that scrolls the tree while it runs, before it looks for its target. */
async function dragWhileScrolling(page: Page, source: Locator, scroller: Locator, scrollTop: number, target: () => Locator): Promise<void> {
  await source.hover();
  await page.mouse.down();
  const box = (await source.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 5, { steps: 2 });
  // Off the tree's edges first: the engine scrolls a list by itself while a drag rests at its edge.
  const view = (await scroller.boundingBox())!;
  await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2, { steps: 2 });
  await scroller.evaluate((el, top) => (el.scrollTop = top), scrollTop);
  await expect(target()).toBeVisible();
  // Moved to where the target is now, twice, as the rows may still settle after the scroll: a
  // hover would wait for the row to hold still, which the drag's own redraws need not allow.
  for (let i = 0; i < 2; i++) {
    const at = await landingPoint(page, target);
    await page.mouse.move(at.x, at.y, { steps: 2 });
  }
  await page.mouse.up();
}

test('a workspace of 2,000 collections of 20 requests draws only the rows in view, and a far row opens and drags', async ({
  page,
  backend,
}) => {
  const target = await createCollection(backend, 'Target');
  const far = await createCollection(backend, 'Far');
  await saveRequest(backend, far, 'Far request');
  await listBulkBetween(page);
  const open = [target, far, ...Array.from({ length: COLLECTIONS }, (_, c) => `bulk-${c}`)];
  await seedStorage(page, { 'quillon:open-collections': open });
  await openApp(page);
  const sidebar = new Sidebar(page);
  const scroller = sidebar.panel.locator('.col-scroll');
  await expect(sidebar.collection('Bulk 0')).toBeVisible();

  // 42,000 rows in the tree; in the page, those that fit the view and the overscan on either side.
  const fits = Math.ceil((await scroller.evaluate((el) => el.clientHeight)) / ROW_PX) + 1;
  expect(await drawnRows(sidebar)).toBeLessThanOrEqual(fits + 2 * OVERSCAN_ROWS);
  expect(await scroller.evaluate((el) => el.scrollHeight)).toBeGreaterThan(COLLECTIONS * (PER_COLLECTION + 1) * ROW_PX);
  await expect(sidebar.request('Far request')).toHaveCount(0);

  // Scrolled to the end, the far row is drawn and opens.
  await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await expect(sidebar.request('Far request')).toBeVisible();
  expect(await drawnRows(sidebar)).toBeLessThanOrEqual(fits + 2 * OVERSCAN_ROWS);
  await sidebar.request('Far request').click();
  await expect(new RequestPane(page).tab('Far request')).toBeVisible();

  // A drag let go where nothing takes it, after its row scrolled away: the drag still ends.
  const loose = sidebar.panel.getByTestId('loose-requests');
  await dragWhileScrolling(page, sidebar.request('Far request'), scroller, 0, () => page.getByTitle('Send (Ctrl+Enter)'));
  await expect(loose).toHaveCount(0);
  await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));

  // Dragged to the top while the drag runs, onto a collection that scrolled into view during it.
  await dragWhileScrolling(page, sidebar.request('Far request'), scroller, 0, () => sidebar.collection('Target'));
  await expect.poll(async () => (await requestIn(backend, 'Far request'))?.collectionId).toBe(target);
  await expect.poll(() => sidebar.requestNames('Target')).toEqual(['Far request']);
  // The drag ended where it began, scrolled away: no highlight and no loose area are left over.
  await expect(sidebar.panel.locator('.drop-target, .parked, .loose-overlay')).toHaveCount(0);
});
