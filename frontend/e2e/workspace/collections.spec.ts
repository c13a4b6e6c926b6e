import type { Locator, Page } from '@playwright/test';
import { expect, openApp, readStorage, seedStorage, test } from '../fixtures';
import { RequestPane } from '../request/editor';
import { createCollection, kv } from '../response/workspace';
import { Sidebar, collectionsOf, requestIn, saveRequest } from './sidebar';

/** A right click at a given point of the window, on a row that may lie elsewhere. */
async function contextMenuAt(row: Locator, clientX: number, clientY: number): Promise<void> {
  await row.evaluate((el, at) => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...at })), {
    clientX,
    clientY,
  });
}

/** A drag by the mouse, finding the target only once the drag runs: a request drag shows the loose area. */
async function drag(page: Page, source: Locator, target: Locator): Promise<void> {
  await source.hover();
  await page.mouse.down();
  const box = (await source.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 5, { steps: 2 });
  await target.hover();
  await target.hover({ position: { x: 20, y: 10 } });
  await page.mouse.up();
}

/** Calls of the page to the service that change something. */
function watchWrites(page: Page): string[] {
  const writes: string[] = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/') && r.method() !== 'GET') writes.push(`${r.method()} ${new URL(r.url()).pathname}`);
  });
  return writes;
}

test.describe('organising from the sidebar', () => {
  test('creates, renames and deletes collections and requests through the dialogs', async ({ page, backend }) => {
    await openApp(page);
    const sidebar = new Sidebar(page);
    await expect(sidebar.panel).toContainText('No collections yet.');
    await sidebar.panel.getByRole('button', { name: 'Create a collection' }).click();

    // Only spaces: OK stays disabled and Enter does nothing.
    const dialog = sidebar.dialog('New Collection');
    await expect(dialog).toContainText('Collection name');
    await dialog.getByRole('textbox').fill('   ');
    await expect(dialog.getByRole('button', { name: 'OK' })).toBeDisabled();
    await dialog.getByRole('textbox').press('Enter');
    await expect(dialog).toBeVisible();
    await dialog.getByRole('textbox').fill('  Team ');
    await dialog.getByRole('textbox').press('Enter');
    await expect(sidebar.collection('Team')).toBeVisible();

    await sidebar.menu(sidebar.collection('Team'), 'New Sub-collection');
    await sidebar.answer('New Sub-collection', 'Sub');
    // The parent opens; the child is indented one level.
    await expect(sidebar.collection('Sub')).toBeVisible();
    await expect(sidebar.collection('Sub')).toHaveCSS('padding-left', '22px');

    await sidebar.collection('Sub').hover();
    await sidebar.collection('Sub').getByRole('button', { name: 'New request' }).click();
    await sidebar.answer('New Request', 'Ping');
    await expect(sidebar.request('Ping')).toBeVisible();
    await expect(sidebar.request('Ping')).toHaveCSS('padding-left', '42px');
    const stored = await requestIn(backend, 'Ping');
    expect(stored).toMatchObject({ method: 'GET', url: '', inheritHeaders: true, inheritAuth: true });
    await expect(page.locator('app-tab-item')).toHaveCount(1);

    // Renaming to the same name, spaces around it, makes no call.
    const writes = watchWrites(page);
    await sidebar.menu(sidebar.collection('Team'), 'Rename');
    await expect(sidebar.dialog('Rename Collection').getByRole('textbox')).toHaveValue('Team');
    await sidebar.answer('Rename Collection', ' Team  ');
    await sidebar.menu(sidebar.request('Ping'), 'Rename');
    await sidebar.answer('Rename Request', 'Pong');
    await expect(sidebar.request('Pong')).toBeVisible();
    expect(writes).toEqual([`PUT /api/requests/${stored!.id}`]);

    await sidebar.menu(sidebar.request('Pong'), 'Delete');
    const confirm = sidebar.dialog('Delete Request');
    await expect(confirm).toContainText('Delete "Pong"? This cannot be undone.');
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await expect(sidebar.request('Pong')).toHaveCount(0);
    await expect(sidebar.group('Sub')).toContainText('No requests yet');

    // Deleting the collection whose settings are shown leaves the settings editor empty.
    await sidebar.collection('Team').hover();
    await sidebar.collection('Team').getByRole('button', { name: 'Collection settings' }).click();
    const settings = page.locator('app-collection-editor');
    await expect(settings.getByTestId('collection-editor-name')).toHaveText('Team');
    await sidebar.menu(sidebar.collection('Team'), 'Delete Collection');
    await expect(sidebar.dialog('Delete Collection')).toContainText('Delete "Team" and all its requests? This cannot be undone.');
    await sidebar.dialog('Delete Collection').getByRole('button', { name: 'Delete' }).click();
    await expect(sidebar.panel).toContainText('No collections yet.');
    await expect(settings).toContainText('No collection selected.');
    expect(await collectionsOf(backend)).toEqual([]);
  });

  test('Escape, the backdrop and the menu position follow their rules', async ({ page, backend }) => {
    const id = await createCollection(backend, 'Alpha');
    await saveRequest(backend, id, 'Item');
    await seedStorage(page, { 'quillon:open-collections': [id] });
    await page.setViewportSize({ width: 1400, height: 800 });
    await openApp(page);
    const sidebar = new Sidebar(page);
    const menu = page.getByRole('menu');

    // 10 px from the right edge of a 1400 px window, and near the bottom.
    await contextMenuAt(sidebar.request('Item'), 1390, 790);
    await expect(menu).toHaveCSS('left', '1228px');
    await expect(menu).toHaveCSS('top', '635px');
    await page.keyboard.press('Escape');
    await expect(menu).toBeHidden();
    await contextMenuAt(sidebar.collection('Alpha'), 20, 790);
    await expect(menu).toHaveCSS('top', '570px');
    await expect(menu).toHaveCSS('left', '20px');

    // A right click while a menu is open closes it and opens no other.
    await page.locator('.app-menu-backdrop').click({ button: 'right', position: { x: 600, y: 300 } });
    await expect(menu).toBeHidden();

    // Escape closes the input dialog and nothing else; the move dialog ignores it.
    await sidebar.menu(sidebar.collection('Alpha'), 'Rename');
    await page.keyboard.press('Escape');
    await expect(sidebar.dialog('Rename Collection')).toBeHidden();
    await sidebar.menu(sidebar.request('Item'), 'Move to...');
    const move = sidebar.dialog('Move "Item"');
    await page.keyboard.press('Escape');
    await expect(move).toBeVisible();
    await expect(move).toContainText('Select destination:');
    await expect(move.locator('.move-item')).toHaveText(['No Collection', 'Alpha']);
    await expect(move.locator('.move-item.current')).toHaveText('Alpha');
    // Moving to where it already is makes no call.
    const writes = watchWrites(page);
    await move.getByRole('button', { name: 'Move' }).click();
    await expect(move).toBeHidden();
    expect(writes).toEqual([]);
  });

  test('the filter matches names and URLs in any letter case and never opens a group', async ({ page, backend }) => {
    const orders = await createCollection(backend, 'Orders');
    const archive = await createCollection(backend, 'Archive', { parentId: orders });
    await saveRequest(backend, archive, 'Get order');
    await saveRequest(backend, orders, 'Cancel');
    const misc = await createCollection(backend, 'Misc');
    await saveRequest(backend, misc, 'Health');
    await saveRequest(backend, null, 'Loose target', { url: 'http://h/TARGET' });
    await saveRequest(backend, null, 'Other');
    await openApp(page);
    const sidebar = new Sidebar(page);

    await sidebar.filter.fill('  GeT ');
    await expect.poll(() => sidebar.looseNames()).toEqual(['Loose target']);
    await expect.poll(() => sidebar.collectionNames()).toEqual(['Orders']);
    await expect(sidebar.collection('Orders').locator('.col-count')).toHaveCount(0);
    await sidebar.collection('Orders').click();
    await sidebar.collection('Archive').click();
    await expect.poll(() => sidebar.requestNames('Archive')).toEqual(['Get order']);
    await expect.poll(() => sidebar.requestNames('Orders')).toEqual([]);

    // A collection found by its name alone is listed, and shows that nothing inside matches.
    await sidebar.filter.fill('misc');
    await sidebar.collection('Misc').click();
    await expect(sidebar.group('Misc')).toContainText('No requests yet');

    await sidebar.filter.fill(' zzz  ');
    const empty = sidebar.panel.locator('.col-empty-state');
    await expect(empty).toBeVisible();
    expect(await empty.textContent()).toContain('No requests match " zzz  "');

    await sidebar.filter.fill('');
    await expect.poll(() => sidebar.looseNames()).toEqual(['Loose target', 'Other']);
  });

  test('the expansion survives a reload and corrupt storage starts collapsed', async ({ page, backend }) => {
    const a = await createCollection(backend, 'Alpha');
    await saveRequest(backend, a, 'Item');
    // The id of a collection deleted long ago is harmless and stays stored.
    await seedStorage(page, { 'quillon:open-collections': ['deleted-long-ago'] });
    await openApp(page);
    const sidebar = new Sidebar(page);
    await expect(sidebar.collection('Alpha').locator('.col-count')).toHaveText('1');
    await sidebar.collection('Alpha').click();
    await expect(sidebar.request('Item')).toBeVisible();
    expect(JSON.parse((await readStorage(page, 'quillon:open-collections'))!)).toEqual(['deleted-long-ago', a]);
    await page.reload();
    await expect(sidebar.request('Item')).toBeVisible();

    await seedStorage(page, { 'quillon:open-collections': '{broken' });
    await openApp(page);
    await expect(sidebar.collection('Alpha')).toHaveAttribute('aria-expanded', 'false');
    await expect(sidebar.request('Item')).toBeHidden();
  });

  test('duplicate copies a tab with unsaved edits, and a loose request into the loose list', async ({ page, backend }) => {
    const a = await createCollection(backend, 'Alpha');
    await saveRequest(backend, a, 'Ping', { inheritAuth: false, headersJson: JSON.stringify([kv('X-A', '1')]) });
    await saveRequest(backend, null, 'Health');
    await seedStorage(page, { 'quillon:open-collections': [a] });
    await openApp(page);
    const sidebar = new Sidebar(page);
    const editor = new RequestPane(page);

    await sidebar.request('Ping').click();
    await expect(editor.tab('Ping')).toBeVisible();
    await editor.replaceUrl('http://127.0.0.1:9/edited');
    await editor.section('Headers').click();
    await editor.typeInCell('Headers', 0, 'Value', '2');
    // The body is still being edited when the menu is used: the copy takes it in its stored encoding.
    await editor.section('Body').click();
    const body = page.locator('app-body-editor');
    await body.getByRole('group', { name: 'Body type' }).getByRole('button', { name: 'x-www-form-urlencoded', exact: true }).click();
    await body.getByRole('button', { name: 'Add parameter' }).click();
    await editor.typeInCell('Parameters', 0, 'Key', 'grant');
    await expect(sidebar.request('Ping').getByTitle('Unsaved changes')).toBeVisible();
    await sidebar.menu(sidebar.request('Ping'), 'Duplicate');
    await expect(sidebar.request('Copy of Ping')).toBeVisible();
    const copy = await requestIn(backend, 'Copy of Ping');
    expect(copy).toMatchObject({
      url: 'http://127.0.0.1:9/edited',
      collectionId: a,
      inheritAuth: false,
      inheritHeaders: true,
      bodyType: 'urlencoded',
      body: '[{"key":"grant","value":""}]',
    });
    expect(JSON.parse(copy!.headersJson).map((h: { key: string; value: string }) => [h.key, h.value])).toEqual([['X-A', '12']]);

    const reload = page.waitForRequest((r) => r.url().endsWith('/api/collections') && r.method() === 'GET');
    await sidebar.menu(sidebar.request('Health'), 'Duplicate');
    await reload;
    await expect.poll(() => sidebar.looseNames()).toEqual(['Health', 'Copy of Health']);
    expect((await requestIn(backend, 'Copy of Health'))?.collectionId ?? null).toBeNull();
  });

  test('rename and move write only their own field, and the open tab takes the new name', async ({ page, backend }) => {
    const alpha = await createCollection(backend, 'Alpha');
    const beta = await createCollection(backend, 'Beta');
    const id = await saveRequest(backend, alpha, 'Item');
    await seedStorage(page, { 'quillon:open-collections': [alpha, beta] });
    await openApp(page);
    const sidebar = new Sidebar(page);
    const editor = new RequestPane(page);
    await sidebar.request('Item').click();
    await expect(editor.tab('Item')).toBeVisible();

    // The stored request changes after the sidebar read it, as between a tab's save and the reload
    // that follows: the sidebar's copy is older and must not be written back.
    await backend.call('PUT', `/requests/${id}`, { url: 'http://127.0.0.1:9/newer', headersJson: JSON.stringify([kv('X-New', '1')]) });
    const writes = watchWrites(page);
    await sidebar.menu(sidebar.request('Item'), 'Rename');
    await sidebar.answer('Rename Request', 'Renamed');
    await expect(editor.tab('Renamed')).toBeVisible();
    // The editor takes the name without storing it a second time.
    await expect.poll(() => writes).toEqual([`PUT /api/requests/${id}`]);

    await backend.call('PUT', `/requests/${id}`, { url: 'http://127.0.0.1:9/newest' });
    await sidebar.menu(sidebar.request('Renamed'), 'Move to...');
    const move = sidebar.dialog('Move "Renamed"');
    await move.locator('.move-item', { hasText: 'Beta' }).click();
    await move.getByRole('button', { name: 'Move' }).click();
    await expect.poll(() => sidebar.requestNames('Beta')).toEqual(['Renamed']);
    const stored = await requestIn(backend, 'Renamed');
    expect(stored).toMatchObject({ url: 'http://127.0.0.1:9/newest', collectionId: beta });
    expect(JSON.parse(stored!.headersJson).map((h: { key: string }) => h.key)).toEqual(['X-New']);
    expect(writes).toEqual([`PUT /api/requests/${id}`, `PUT /api/requests/${id}`]);
  });

  test('the open request follows a move by dialog and by drag when it is saved, sent and reopened', async ({ page, backend }) => {
    const alpha = await createCollection(backend, 'Alpha', { headers: [kv('X-Chain', 'alpha')] });
    const beta = await createCollection(backend, 'Beta', { headers: [kv('X-Chain', 'beta')] });
    const id = await saveRequest(backend, alpha, 'Item');
    await seedStorage(page, { 'quillon:open-collections': [alpha, beta] });
    await openApp(page);
    const sidebar = new Sidebar(page);
    const editor = new RequestPane(page);
    const chainHeader = async () => {
      const sent = page.waitForRequest((r) => r.url().endsWith('/api/proxy/send'));
      await page.getByTitle('Send (Ctrl+Enter)').click();
      return ((await sent).postDataJSON() as { headers: Record<string, string> }).headers['X-Chain'];
    };

    await sidebar.request('Item').click();
    await expect(editor.tab('Item')).toBeVisible();
    await sidebar.menu(sidebar.request('Item'), 'Move to...');
    const move = sidebar.dialog('Move "Item"');
    await move.locator('.move-item', { hasText: 'Beta' }).click();
    await move.getByRole('button', { name: 'Move' }).click();
    await expect.poll(() => sidebar.requestNames('Beta')).toEqual(['Item']);
    expect((await requestIn(backend, 'Item'))?.collectionId).toBe(beta);

    await editor.section('Headers').click();
    await expect(editor.request.locator('app-inherit-bar')).toContainText('Inherited from Beta');
    expect(await chainHeader()).toBe('beta');
    await editor.replaceUrl('http://127.0.0.1:9/after-move');
    await page.keyboard.press('Control+s');
    await expect.poll(async () => (await requestIn(backend, 'Item'))?.url).toBe('http://127.0.0.1:9/after-move');
    expect((await requestIn(backend, 'Item'))?.collectionId).toBe(beta);

    // Back into Alpha by dropping it on Alpha's header.
    await drag(page, sidebar.request('Item'), sidebar.collection('Alpha'));
    await expect.poll(() => sidebar.requestNames('Alpha')).toEqual(['Item']);
    await expect.poll(async () => (await requestIn(backend, 'Item'))?.collectionId).toBe(alpha);
    expect(await chainHeader()).toBe('alpha');
    await editor.replaceUrl('http://127.0.0.1:9/after-drag');
    await page.keyboard.press('Control+s');
    await expect.poll(async () => (await requestIn(backend, 'Item'))?.url).toBe('http://127.0.0.1:9/after-drag');
    expect((await requestIn(backend, 'Item'))?.collectionId).toBe(alpha);

    await page.reload();
    await expect(editor.tab('Item')).toBeVisible();
    await editor.section('Headers').click();
    await expect(editor.request.locator('app-inherit-bar')).toContainText('Inherited from Alpha');
    const tab = (await editor.storedTabs()).find((t) => t['requestId'] === id);
    expect(tab?.['collectionId']).toBe(alpha);
  });
});

test.describe('drag and drop', () => {
  test('reorders top-level collections and refuses sub-collection drags', async ({ page, backend }) => {
    const a = await createCollection(backend, 'A');
    await createCollection(backend, 'A1', { parentId: a });
    await createCollection(backend, 'A2', { parentId: a });
    await createCollection(backend, 'B');
    await createCollection(backend, 'C');
    await seedStorage(page, { 'quillon:open-collections': [a] });
    await openApp(page);
    const sidebar = new Sidebar(page);
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'B', 'C']);

    await sidebar.collection('C').dragTo(sidebar.collection('B'));
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'C', 'B']);
    // Downwards the dragged one lands after the target.
    await sidebar.collection('C').dragTo(sidebar.collection('B'));
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'B', 'C']);
    await sidebar.collection('B').dragTo(sidebar.collection('C'));
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'C', 'B']);
    const order = JSON.parse((await readStorage(page, 'quillon:collection-order'))!);
    expect(order).toHaveLength(3);

    // While held over a target, a top-level drag highlights it and a sub-collection drag does not.
    const hold = async (source: Locator, target: Locator) => {
      await source.hover();
      await page.mouse.down();
      const box = (await source.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 5, { steps: 2 });
      await target.hover();
      const at = (await target.boundingBox())!;
      await page.mouse.move(at.x + at.width - 4, at.y + at.height / 2, { steps: 4 });
    };
    await hold(sidebar.collection('C'), sidebar.collection('B'));
    await expect(sidebar.collection('B')).toHaveClass(/drop-target/);
    // Let go over the dragged row itself, which does nothing.
    await sidebar.collection('C').hover({ position: { x: 20, y: 10 } });
    await page.mouse.up();
    await hold(sidebar.collection('A2'), sidebar.collection('B'));
    await expect(sidebar.panel.locator('.drop-target')).toHaveCount(0);
    await page.mouse.up();
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'C', 'B']);

    await sidebar.collection('A2').dragTo(sidebar.collection('B'));
    await sidebar.collection('B').dragTo(sidebar.collection('A1'));
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'C', 'B']);
    await expect(sidebar.panel.locator('.drop-target')).toHaveCount(0);

    await page.reload();
    await expect.poll(() => sidebar.collectionNames()).toEqual(['A', 'A1', 'A2', 'C', 'B']);
  });

  test('reorders requests in the full list while a filter hides some: A, B, C, D → A, D, B, C', async ({ page, backend }) => {
    const q = await createCollection(backend, 'Q');
    for (const name of ['A', 'B x', 'C', 'D x']) await saveRequest(backend, q, name);
    await seedStorage(page, { 'quillon:open-collections': [q] });
    await openApp(page);
    const sidebar = new Sidebar(page);
    await sidebar.filter.fill('x');
    await expect.poll(() => sidebar.requestNames('Q')).toEqual(['B x', 'D x']);
    await drag(page, sidebar.request('D x'), sidebar.request('B x'));
    await sidebar.filter.fill('');
    await expect.poll(() => sidebar.requestNames('Q')).toEqual(['A', 'D x', 'B x', 'C']);
    await page.reload();
    await expect.poll(() => sidebar.requestNames('Q')).toEqual(['A', 'D x', 'B x', 'C']);
  });

  test('moves requests between collections and out to the loose list, and reorders loose ones', async ({ page, backend }) => {
    const a = await createCollection(backend, 'A');
    const b = await createCollection(backend, 'B');
    await saveRequest(backend, a, 'One');
    await saveRequest(backend, a, 'Two');
    await saveRequest(backend, b, 'Three');
    await seedStorage(page, { 'quillon:open-collections': [a, b] });
    await openApp(page);
    const sidebar = new Sidebar(page);

    // Dropped on a row of another collection, it goes to that collection's end.
    await drag(page, sidebar.request('One'), sidebar.request('Three'));
    await expect.poll(() => sidebar.requestNames('B')).toEqual(['Three', 'One']);
    // Dropped on its own collection's header: nothing.
    const writes = watchWrites(page);
    await drag(page, sidebar.request('Two'), sidebar.collection('A'));
    expect(writes).toEqual([]);

    // With no loose request, the drag shows the loose area and its hint, and no row moves under the pointer.
    const rows = () => Promise.all([sidebar.request('Two'), sidebar.collection('B'), sidebar.request('One')].map((r) => r.boundingBox()));
    const before = await rows();
    await sidebar.request('Two').hover();
    await page.mouse.down();
    await page.mouse.move(100, 400, { steps: 4 });
    await expect(sidebar.panel.getByTestId('loose-requests')).toContainText('Drop here to remove from collection');
    expect(await rows()).toEqual(before);
    await page.mouse.up();
    await drag(page, sidebar.request('Two'), sidebar.panel.getByTestId('loose-requests'));
    await expect.poll(() => sidebar.looseNames()).toEqual(['Two']);
    expect((await requestIn(backend, 'Two'))?.collectionId ?? null).toBeNull();

    await drag(page, sidebar.request('Three'), sidebar.request('Two'));
    await expect.poll(() => sidebar.looseNames()).toEqual(['Two', 'Three']);
    await drag(page, sidebar.request('Three'), sidebar.request('Two'));
    await expect.poll(() => sidebar.looseNames()).toEqual(['Three', 'Two']);
    expect(JSON.parse((await readStorage(page, 'quillon:loose-order'))!)).toHaveLength(2);
  });
});
