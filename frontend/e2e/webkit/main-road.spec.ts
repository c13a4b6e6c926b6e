import { Httpbin } from '../response/peers';
import { expect, shown, test, waitFor } from './desktop-app';
import { bodyLines, clickText, enterUrl, gone, send, status, waitForBody } from './page';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

test('compose, send, save into a new collection, reopen from the sidebar, and send again from its history', async ({ wd: browser }) => {
  const section = (name: string) => clickText(browser, '[aria-label="Request sections"] [role="tab"]', name, 'starts');
  const view = (name: string) => clickText(browser, '[aria-label="Response views"] [role="tab"]', name, 'starts');

  // The collection it goes into.
  await (await shown(browser, 'button[aria-label="New collection"]')).click();
  await (await shown(browser, '.dialog-input')).setValue('Echoes');
  await clickText(browser, '.dlg-box .dialog-btn', 'OK');
  await gone(browser, '.dlg-box');

  // POST with a header, a bearer token and a JSON body.
  await (await shown(browser, '.ub-method')).click();
  await clickText(browser, '.ub-method-option', 'POST');
  await enterUrl(browser, `${httpbin.base}/anything`);
  await section('Headers');
  await clickText(browser, '.kv-add', 'Add header');
  for (const [column, text] of [
    [0, 'X-Trace'],
    [1, 'road-1'],
  ] as const) {
    const rows = await browser.$$('.kv-row').getElements();
    const cells = await rows[rows.length - 1].$$('app-var-input').getElements();
    await cells[column].$('.vi-display').click();
    await cells[column].$('input').setValue(text);
  }
  await section('Auth');
  await (await shown(browser, 'select[aria-label="Type"]')).selectByAttribute('value', 'bearer');
  const token = await waitFor('the token field', async () => {
    for (const field of await browser.$$('label.ae-field'))
      if ((await field.$('.ae-label').getText()).trim() === 'Token') return field.$('.ae-control');
    return undefined;
  });
  await token.setValue('secret-token');
  await section('Body');
  await clickText(browser, '.be-mode', 'raw');
  await (await shown(browser, 'app-body-editor .monaco-editor')).click();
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
  await waitFor('the answer headers', async () => /content-type\s*application\/json/i.test(await browser.$('.re-response').getText()));

  // Saved into the collection, then opened again from the sidebar in a fresh tab.
  await (await shown(browser, 'button[title="Save (Ctrl+S)"]')).click();
  await (await shown(browser, '.sd-input[placeholder="Request name"]')).setValue('Echo post');
  await (await shown(browser, '.sd-trigger')).click();
  await clickText(browser, '.sd-option', 'Echoes');
  await clickText(browser, '.sd-box button', 'Save Request');
  await gone(browser, '.sd-box');
  await (await shown(browser, 'button[aria-label="New request"]')).click();
  if (!(await browser.$('.req-row').isDisplayed())) await (await shown(browser, '.col-row')).click();
  await clickText(browser, '.req-row', 'Echo post', 'has');
  await waitFor('the saved request', async () => (await browser.$('.ub-method').getText()).trim() === 'POST');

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
