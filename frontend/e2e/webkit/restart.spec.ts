import { Httpbin } from '../response/peers';
import type { Browser } from './desktop-app';
import { expect, shown, test, waitFor } from './desktop-app';
import { clickText, enterUrl, send, status, waitForBody } from './page';

const httpbin = new Httpbin();
test.beforeAll(() => httpbin.start());
test.afterAll(() => httpbin.stop());

const tabTitles = (browser: Browser) =>
  browser.execute(() => [...document.querySelectorAll<HTMLElement>('app-tab-item')].map((t) => t.innerText.replace(/\s+/g, ' ').trim()));

/** Whether the response pane lies under the request pane. */
const stacked = (browser: Browser) =>
  browser.execute(() => {
    const request = document.querySelector('.re-request')!.getBoundingClientRect();
    const response = document.querySelector('.re-response')!.getBoundingClientRect();
    return response.top >= request.bottom - 1;
  });

test('the tabs, the layout and a tab secret come back after the app restarts', async ({ app, wd }) => {
  let browser = wd;
  // A tab with a bearer token, a second tab, the panes stacked.
  await enterUrl(browser, `${httpbin.base}/anything?tab=one`);
  await clickText(browser, '[aria-label="Request sections"] [role="tab"]', 'Auth', 'starts');
  await (await shown(browser, 'select[aria-label="Type"]')).selectByAttribute('value', 'bearer');
  const token = await waitFor('the token field', async () => {
    for (const field of await browser.$$('label.ae-field').getElements())
      if ((await field.$('.ae-label').getText()).trim() === 'Token') return field.$('.ae-control');
    return undefined;
  });
  await token.setValue('restart-secret');
  await (await shown(browser, 'button[aria-label="New request"]')).click();
  await enterUrl(browser, `${httpbin.base}/anything?tab=two`);
  await clickText(browser, '.sb-btn', 'Side by side');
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
  await clickText(browser, 'app-tab-item', titles[0]);
  await send(browser);
  await status(browser, /^200 OK/);
  const echoed = await waitForBody(browser, '"tab": "one"');
  expect(echoed).toContain('"Authorization": "Bearer restart-secret"');
});
