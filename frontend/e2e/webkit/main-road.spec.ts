import { Httpbin } from '../response/peers';
import { expect, shown, test, waitFor } from './desktop-app';
import { bodyLines, clickOn, countOf, enterUrl, find, goneFrom, onElement, send, status, waitForBody } from './page';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

test('compose, send, save into a new collection, reopen from the sidebar, and send again from its history', async ({ wd: browser }) => {
  const section = (name: string) => clickOn(browser, { role: 'tab', name, match: 'starts', within: { label: 'Request sections' } });
  const view = (name: string) => clickOn(browser, { role: 'tab', name, match: 'starts', within: { label: 'Response views' } });

  // The collection it goes into.
  await clickOn(browser, { role: 'button', name: 'New collection' });
  const created = { role: 'dialog', name: 'New Collection', match: 'starts' } as const;
  await (await find(browser, { role: 'textbox', within: created })).setValue('Echoes');
  await clickOn(browser, { role: 'button', name: 'OK', within: created });
  await goneFrom(browser, created);

  // POST with a header, a bearer token and a JSON body.
  await clickOn(browser, { role: 'button', name: 'Method: GET' });
  await clickOn(browser, { role: 'option', name: 'POST', within: { role: 'listbox', name: 'HTTP method' } });
  await enterUrl(browser, `${httpbin.base}/anything`);
  await section('Headers');
  await clickOn(browser, { role: 'button', name: 'Add header' });
  for (const [column, text] of [
    [0, 'X-Trace'],
    [1, 'road-1'],
  ] as const) {
    const placeholder = column === 0 ? 'Key' : 'Value';
    await clickOn(browser, { field: placeholder, nth: -1 });
    await (await find(browser, { role: 'textbox', placeholder, nth: -1 })).setValue(text);
  }
  await section('Auth');
  await (await find(browser, { role: 'combobox', label: 'Type' })).selectByAttribute('value', 'bearer');
  await (await find(browser, { role: 'textbox', label: 'Token' })).setValue('secret-token');
  await section('Body');
  await clickOn(browser, { role: 'button', name: 'raw', within: { role: 'group', name: 'Body type' } });
  await (await shown(browser, 'app-body-editor app-monaco-editor')).click();
  await browser.keys('{"answer": 42');

  await send(browser);
  await status(browser, /^200 OK/);
  const echoed = await waitForBody(browser, '"json"');
  // Pretty-printed: one member a line, indented.
  expect(await bodyLines(browser)).toEqual(expect.arrayContaining(['  "json": {', '    "answer": 42', '  },']));
  expect(echoed).toContain('"X-Trace": "road-1"');
  expect(echoed).toContain('"Authorization": "Bearer secret-token"');
  expect(echoed).toContain('"method": "POST"');
  await view('Headers');
  await waitFor('the answer headers', async () =>
    /content-type\s*application\/json/i.test(
      await onElement<string>(browser, { role: 'region', name: 'Response' }, '(el) => el?.innerText ?? ""'),
    ),
  );

  // Saved into the collection, then opened again from the sidebar in a fresh tab.
  await clickOn(browser, { role: 'button', name: 'Save' });
  const saving = { role: 'dialog', name: 'Save Request' };
  await (await find(browser, { role: 'textbox', placeholder: 'Request name' })).setValue('Echo post');
  await clickOn(browser, { role: 'button', label: 'Collection (optional)', within: saving });
  await clickOn(browser, { role: 'option', name: 'Echoes', match: 'has' });
  await clickOn(browser, { role: 'button', name: 'Save Request', within: saving });
  await goneFrom(browser, saving);
  await clickOn(browser, { role: 'button', name: 'New request' });
  const sidebar = { role: 'complementary' };
  if ((await countOf(browser, { text: 'Echo post', within: sidebar })) === 0) await clickOn(browser, { text: 'Echoes', within: sidebar });
  await clickOn(browser, { text: 'Echo post', within: sidebar });
  await waitFor('the saved request', async () => (await countOf(browser, { role: 'button', name: 'Method: POST' })) === 1);

  await send(browser);
  await status(browser, /^200 OK/);
  await view('History');
  const rows = await waitFor('history rows', async () => {
    const found = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid="history-row"]')].map((r) => (r as HTMLElement).innerText),
    );
    return found.length ? found : undefined;
  });
  expect(rows[0]).toContain('POST');
  expect(rows[0]).toContain('/anything');
  await send(browser);
  await status(browser, /^200 OK/);
  await view('Body');
  expect(await waitForBody(browser, '"json"')).toContain('"Authorization": "Bearer secret-token"');
  await view('History');
  await waitFor('a second history row', () =>
    browser.execute((n) => document.querySelectorAll('[data-testid="history-row"]').length > n, rows.length),
  );
});
