import { TestBed } from '@angular/core/testing';
import { ConsoleService } from '../../core/console.service';
import { ConsoleEntry } from '../../core/models';
import { CREDENTIAL_MASK } from '../console-format';
import { ConsolePanelComponent } from './console-panel.component';

type NewEntry = Omit<ConsoleEntry, 'id'>;

function entry(overrides: Partial<NewEntry> = {}): NewEntry {
  return {
    timestamp: '2024-01-01T10:00:00.000Z',
    method: 'GET',
    url: 'http://127.0.0.1:8080/get',
    requestHeaders: { Authorization: CREDENTIAL_MASK, Accept: '*/*' },
    statusCode: 200,
    statusText: 'OK',
    responseHeaders: { 'Content-Type': 'application/json' },
    durationMs: 42,
    sizeBytes: 1536,
    ...overrides,
  };
}

describe('ConsolePanelComponent', () => {
  let consoleService: ConsoleService;

  beforeEach(() => {
    consoleService = TestBed.inject(ConsoleService);
  });

  async function render() {
    const fixture = TestBed.createComponent(ConsolePanelComponent);
    fixture.autoDetectChanges();
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const entries = () => [...el.querySelectorAll<HTMLElement>('[data-testid="console-entry"]')];
    const summary = (i: number) => entries()[i].querySelector<HTMLElement>('.cp-summary')!;
    const section = (i: number, title: string) =>
      [...entries()[i].querySelectorAll<HTMLElement>('.cp-section-head')].find((h) => h.textContent!.includes(title));
    const settle = () => fixture.whenStable();
    return { fixture, el, entries, summary, section, settle };
  }

  it('says "No requests yet" with an empty log', async () => {
    const { el } = await render();
    expect(el.textContent).toContain('No requests yet');
    expect(el.querySelector('[data-testid="console-count"]')?.textContent).toBe('0');
  });

  it('filters by URL or method in any letter case, and hides all with no match', async () => {
    consoleService.log(entry({ method: 'POST', url: 'http://h/a' }));
    consoleService.log(entry({ method: 'GET', url: 'http://h/Posts' }));
    consoleService.log(entry({ method: 'GET', url: 'http://h/other' }));
    const { el, entries, settle } = await render();
    const input = el.querySelector<HTMLInputElement>('.cp-filter')!;
    input.value = ' PoSt ';
    input.dispatchEvent(new Event('input'));
    await settle();
    expect(entries().map((e) => e.querySelector('.cp-url')?.textContent)).toEqual(['http://h/Posts', 'http://h/a']);
    expect(el.querySelector('[data-testid="console-count"]')?.textContent).toBe('2');
    input.value = 'zzz';
    input.dispatchEvent(new Event('input'));
    await settle();
    expect(el.textContent).toContain('No requests yet');
  });

  it('shows chips by kind of entry', async () => {
    consoleService.log(entry({ statusCode: 404, sizeBytes: 1048576, durationMs: 7 }));
    consoleService.log(entry({ statusCode: 0, statusText: 'Error', error: 'refused' }));
    consoleService.log(entry({ statusCode: 0, statusText: 'Cancelled', cancelled: true, requestHeaders: {} }));
    const { entries } = await render();
    const chips = (i: number) => [...entries()[i].querySelectorAll('.ce-status, .ce-chip')].map((c) => [c.className, c.textContent]);
    expect(chips(0)).toEqual([['ce-status ce-status-cancel', 'Cancelled']]);
    expect(chips(1)).toEqual([['ce-status ce-status-error', 'Error']]);
    expect(chips(2)).toEqual([
      ['ce-status ce-status-4xx', '404'],
      ['ce-chip', '7ms'],
      ['ce-chip', '1.00 MB'],
    ]);
  });

  it('opens one entry at a time and keeps a section open while its entry is closed', async () => {
    consoleService.log(entry({ url: 'http://h/one' }));
    consoleService.log(entry({ url: 'http://h/two' }));
    const { entries, summary, section, settle } = await render();
    summary(0).click();
    await settle();
    section(0, 'Network')!.click();
    await settle();
    expect(entries()[0].textContent).toContain('Protocol:');
    summary(1).click();
    await settle();
    expect(entries()[0].querySelector('.cp-detail')).toBeNull();
    expect(entries()[1].querySelector('.cp-detail')).not.toBeNull();
    summary(0).click();
    await settle();
    expect(entries()[0].textContent).toContain('Protocol:');
    summary(0).click();
    await settle();
    expect(entries()[0].querySelector('.cp-detail')).toBeNull();
  });

  it('shows network details with addresses, and the headers the service sent, masked as stored', async () => {
    consoleService.log(
      entry({
        url: 'https://example.test:8443/x',
        httpVersion: '2',
        allRequestHeaders: { authorization: CREDENTIAL_MASK, 'X-Api-Key': CREDENTIAL_MASK, Host: 'example.test' },
        addresses: {
          local: { address: '127.0.0.1', family: 'IPv4', port: 50123 },
          remote: { address: '::1', family: 'IPv6', port: 8443 },
        },
      }),
    );
    const { entries, summary, section, settle } = await render();
    summary(0).click();
    await settle();
    section(0, 'Network')!.click();
    section(0, 'Request Headers')!.click();
    section(0, 'Response Headers')!.click();
    await settle();
    const text = entries()[0].querySelector('.cp-detail')!.textContent!.replace(/\s+/g, ' ');
    expect(text).toContain('Protocol:HTTPS');
    expect(text).toContain('Host:example.test:8443');
    expect(text).toContain('HTTP Version:HTTP/2');
    expect(text).toContain('Status:200 OK');
    expect(text).toContain('Duration:42 ms');
    expect(text).toContain('Response Size:1.5 KB');
    expect(text).toContain('localaddress:127.0.0.1family:IPv4port:50123');
    expect(text).toContain('remoteaddress:::1family:IPv6port:8443');
    expect(text).toContain('Request Headers (3)');
    expect(text).toContain(`authorization:${CREDENTIAL_MASK}`);
    expect(text).toContain(`X-Api-Key:${CREDENTIAL_MASK}`);
    expect(text).toContain('Response Headers (1)');
    expect(text).toContain('Content-Type:application/json');
  });

  it('shows a cancelled entry without status rows or response headers', async () => {
    consoleService.log(entry({ statusCode: 0, statusText: 'Cancelled', cancelled: true, requestHeaders: {}, responseHeaders: {} }));
    const { entries, summary, section, settle } = await render();
    summary(0).click();
    await settle();
    section(0, 'Network')!.click();
    section(0, 'Request Headers')!.click();
    await settle();
    const text = entries()[0].querySelector('.cp-detail')!.textContent!;
    expect(text).toContain('HTTP/1.1');
    expect(text).not.toContain('Status:');
    expect(text).not.toContain('Response Headers');
    expect(text).toContain('Request Headers (0)');
    expect(text).toContain('No request headers');
  });

  it('shows a failure as an Error section with its message', async () => {
    consoleService.log(entry({ url: 'not a url', statusCode: 0, statusText: 'Error', error: 'Connection refused', responseHeaders: {} }));
    const { entries, summary, section, settle } = await render();
    summary(0).click();
    await settle();
    section(0, 'Network')!.click();
    await settle();
    const detail = entries()[0].querySelector('.cp-detail')!;
    expect(detail.querySelector('.cp-error-text')?.textContent).toBe('Connection refused');
    expect(detail.textContent).toContain('Protocol:?');
    expect(detail.textContent).toContain('Host:not a url');
    expect(detail.textContent).not.toContain('Response Headers');
  });

  it('resizes from the top strip between 120 and 700 pixels', async () => {
    const { fixture, el } = await render();
    const strip = el.querySelector<HTMLElement>('.cp-resize')!;
    const drag = async (from: number, to: number) => {
      strip.dispatchEvent(new MouseEvent('mousedown', { clientY: from, bubbles: true, cancelable: true }));
      document.dispatchEvent(new MouseEvent('mousemove', { clientY: to }));
      document.dispatchEvent(new MouseEvent('mouseup'));
      await fixture.whenStable();
      return fixture.componentInstance.height();
    };
    expect(await drag(500, 400)).toBe(360);
    expect(await drag(500, -500)).toBe(700);
    expect(await drag(0, 2000)).toBe(120);
    expect(el.style.height).toBe('120px');
    // moves after the drag ended change nothing
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: -900 }));
    expect(fixture.componentInstance.height()).toBe(120);
  });

  it('clears the log and emits close', async () => {
    consoleService.log(entry());
    const { el, fixture, settle } = await render();
    let closed = 0;
    fixture.componentInstance.close.subscribe(() => closed++);
    el.querySelector<HTMLButtonElement>('[title="Clear console"]')!.click();
    el.querySelector<HTMLButtonElement>('[title="Close console"]')!.click();
    await settle();
    expect(consoleService.entries()).toEqual([]);
    expect(closed).toBe(1);
  });
});
