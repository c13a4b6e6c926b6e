import { LocalPeer } from '../response/peers';
import { type Browser, test, waitFor } from './desktop-app';
import { boxOf, enterUrl, find, status } from './page';
import { XInput } from './x-input';

const peer = new LocalPeer();
test.beforeAll(() => peer.start());
test.afterAll(() => peer.stop());

interface Focused {
  placeholder: string | null;
  label: string;
  value: string;
  caret: number | null;
}

/** The element with the keyboard focus: a field's placeholder or label, its text and its caret. */
function focused(browser: Browser): Promise<Focused | null> {
  return browser.execute(() => {
    const el = document.activeElement as HTMLInputElement | null;
    if (!el || el.tagName !== 'INPUT') return null;
    const label = el.closest('label')?.firstElementChild?.textContent?.trim() ?? '';
    return { placeholder: el.getAttribute('placeholder'), label, value: el.value, caret: el.selectionStart };
  });
}

/** A point inside the `nth` variable-aware field with this placeholder, near its left end. */
async function varField(browser: Browser, placeholder: string, nth = 0) {
  const b = await boxOf(browser, { field: placeholder, nth });
  return { x: b.left + Math.min(40, b.width / 2), y: b.top + b.height / 2 };
}

/** Waits until the focused field holds `text` with the caret at its end; says what it holds otherwise. */
async function holds(browser: Browser, field: (f: Focused) => boolean, text: string): Promise<void> {
  let last: Focused | null = null;
  try {
    await waitFor(`the field to hold "${text}"`, async () => {
      last = await focused(browser);
      return !!last && field(last) && last.value === text && last.caret === text.length;
    });
  } catch {
    throw new Error(`expected the focused field to hold "${text}" with the caret at its end; it is ${JSON.stringify(last)}`);
  }
}

const isUrl = (f: Focused) => f.placeholder === 'Enter request URL';

/** Clicks a point with the real pointer and waits until the focus is in a field `which` accepts. */
async function clickInto(browser: Browser, x: XInput, at: { x: number; y: number }, which: (f: Focused) => boolean) {
  x.click(at.x, at.y);
  await waitFor('the field to take the focus', async () => {
    const f = await focused(browser);
    return !!f && which(f);
  });
}

test('every key typed into the URL field arrives in order, right after start-up, at 15, 25 and 40 ms a key', async ({
  app,
  wd: browser,
}) => {
  const x = await XInput.of(app);
  await clickInto(browser, x, await varField(browser, 'Enter request URL'), isUrl);
  let text = '';
  for (const [delay, url] of [
    [15, 'http://127.0.0.1:8090/json?abc=123&x=yz'],
    [25, 'https://{{host}}/users/42?sort=desc&page=2'],
    [40, 'quick'],
  ] as const) {
    if (text) x.key('ctrl+a');
    x.type(url, delay);
    await holds(browser, isUrl, url);
    text = url;
  }
  // Each input event is one step of the field's own history.
  x.key('ctrl+z');
  await waitFor('the undo', async () => (await focused(browser))?.value === 'quic');
});

test('a header row, a query row and an auth field keep every key at 15 and 40 ms a key', async ({ app, wd: browser }) => {
  const x = await XInput.of(app);
  const section = async (name: string) => (await find(browser, { role: 'tab', name, match: 'starts' })).click();

  await section('Headers');
  await (await find(browser, { role: 'button', name: 'Add header' })).click();
  for (const [placeholder, text, delay] of [
    ['Key', 'X-Trace-Id', 15],
    ['Value', 'a1:b2/c3 {{token}} ~end', 40],
  ] as const) {
    await clickInto(browser, x, await varField(browser, placeholder, -1), (f) => f.placeholder === placeholder);
    x.type(text, delay);
    await holds(browser, (f) => f.placeholder === placeholder, text);
  }

  await section('Params');
  await (await find(browser, { role: 'button', name: 'Add query parameter' })).click();
  await clickInto(browser, x, await varField(browser, 'Value', -1), (f) => f.placeholder === 'Value');
  x.type('q&r=s t', 15);
  await holds(browser, (f) => f.placeholder === 'Value', 'q&r=s t');

  await section('Auth');
  await (await find(browser, { role: 'combobox', label: 'Type' })).selectByAttribute('value', 'bearer');
  const token = await boxOf(browser, { role: 'textbox', label: 'Token' });
  await clickInto(browser, x, { x: token.left + 20, y: token.top + token.height / 2 }, (f) => f.label === 'Token');
  x.type('eyJhbGciOi.JIUzI1NiJ9-_x', 15);
  await holds(browser, (f) => f.label === 'Token', 'eyJhbGciOi.JIUzI1NiJ9-_x');
});

// WebKitGTK drops the keys that come while the page's thread is busy for more than a few hundred
// ms: taking in a large answer must never hold it that long.
test('keys typed into the URL field while a 1 MB answer lands all arrive, and the field keeps the focus', async ({ app, wd: browser }) => {
  const x = await XInput.of(app);
  await clickInto(browser, x, await varField(browser, 'Enter request URL'), isUrl);
  for (const delay of [20, 30]) {
    const big = `${peer.base}/big?bytes=1000000&n=${delay}`;
    await enterUrl(browser, big);
    await holds(browser, isUrl, big);
    x.key('ctrl+Return');
    const next = `${peer.base}/after/the/answer?typed=${delay}&while=landing`;
    x.key('ctrl+a');
    x.type(next, delay);
    await status(browser, /^200 OK/, 60_000);
    await holds(browser, isUrl, next);
  }
});
