import { Httpbin } from '../response/peers';
import type { Browser } from './desktop-app';
import { expect, test, waitFor } from './desktop-app';
import { boxOf, clickOn, enterUrl, find, send, status, waitForBody } from './page';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

const tabTitles = (browser: Browser) =>
  browser.execute(() => [...document.querySelectorAll<HTMLElement>('app-tab-item')].map((t) => t.innerText.replace(/\s+/g, ' ').trim()));

/** Whether the response pane lies under the request pane. */
const stacked = async (browser: Browser) => {
  const request = await boxOf(browser, { role: 'region', name: 'Request' });
  const response = await boxOf(browser, { role: 'region', name: 'Response' });
  return response.top >= request.bottom - 1;
};

test('the tabs, the layout and a tab secret come back after the app restarts', async ({ app, wd }) => {
  let browser = wd;
  // A tab with a bearer token, a second tab, the panes stacked.
  await enterUrl(browser, `${httpbin.base}/anything?tab=one`);
  await clickOn(browser, { role: 'tab', name: 'Auth', match: 'starts', within: { label: 'Request sections' } });
  await (await find(browser, { role: 'combobox', label: 'Type' })).selectByAttribute('value', 'bearer');
  await (await find(browser, { role: 'textbox', label: 'Token' })).setValue('restart-secret');
  await clickOn(browser, { role: 'button', name: 'New request' });
  await enterUrl(browser, `${httpbin.base}/anything?tab=two`);
  await clickOn(browser, { role: 'button', name: 'Side by side' });
  await waitFor('stacked panes', () => stacked(browser));

  // Stored, the token only in protected form.
  const storedTabs = await waitFor('the stored tabs', async () => {
    const text = await browser.execute(() => localStorage.getItem('quillon_tabs') ?? '');
    return text.includes('tab=two') && text.includes('tab=one') ? text : undefined;
  });
  expect(storedTabs).not.toContain('restart-secret');
  const titles = await tabTitles(browser);
  expect(titles).toHaveLength(2);

  browser = await app.restart();
  await expect.poll(() => tabTitles(browser)).toEqual(titles);
  expect(await stacked(browser)).toBe(true);
  await clickOn(browser, { text: titles[0], nth: 0 });
  await send(browser);
  await status(browser, /^200 OK/);
  const echoed = await waitForBody(browser, '"tab": "one"');
  expect(echoed).toContain('"Authorization": "Bearer restart-secret"');
});
