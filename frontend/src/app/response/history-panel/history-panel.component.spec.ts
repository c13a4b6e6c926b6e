import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { HistoryService } from '../../core/history.service';
import { httpErrorInterceptor } from '../../core/http-error.interceptor';
import { LOAD_RETRY_MS } from '../../core/load-retry';
import { HistoryEntry } from '../../core/models';
import { TabsService } from '../../core/tabs.service';
import { HistoryPanelComponent, fullDateTime, relativeTime, statusClassGroup } from './history-panel.component';
import { HistoryOpening } from './history-opening';

const API = 'http://localhost:5555/api/history';

function dto(id: string, statusCode: number, durationMs = 120) {
  return {
    id,
    timestamp: new Date(Date.now() - 5000).toISOString(),
    request: { method: 'POST', url: `http://h/${id}`, headers: {} },
    response: { statusCode, statusText: '', headers: {}, durationMs, sizeBytes: 1 },
  };
}

describe('statusClassGroup', () => {
  it.each([
    [0, '2xx'],
    [101, '2xx'],
    [204, '2xx'],
    [302, '3xx'],
    [404, '4xx'],
    [500, '5xx'],
    [561, '5xx'],
  ])('%i is %s', (code, group) => {
    expect(statusClassGroup(code)).toBe(group);
  });
});

describe('history times', () => {
  it('reads a few seconds old entry as "a few seconds ago", from text or epoch milliseconds', () => {
    const now = Date.now();
    expect(relativeTime(new Date(now - 3000).toISOString())).toBe('a few seconds ago');
    expect(relativeTime(now - 2 * 3600 * 1000)).toBe('2 hours ago');
  });

  it('gives the full local date and time', () => {
    const date = new Date(2024, 2, 4, 5, 6, 7);
    expect(fullDateTime(date.getTime())).toBe('2024-03-04 05:06:07');
    expect(fullDateTime(date.toISOString())).toBe('2024-03-04 05:06:07');
  });
});

describe('HistoryPanelComponent', () => {
  let http: HttpTestingController;
  let history: HistoryService;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [provideHttpClient(withInterceptors([httpErrorInterceptor])), provideHttpClientTesting()],
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    http = TestBed.inject(HttpTestingController);
    history = TestBed.inject(HistoryService);
  });

  afterEach(() => {
    http.verify();
    vi.restoreAllMocks();
  });

  async function render(requestId: string) {
    const fixture = TestBed.createComponent(HistoryPanelComponent);
    fixture.componentRef.setInput('requestId', requestId);
    const tabId = TestBed.inject(TabsService).activeId();
    fixture.componentRef.setInput('tabId', tabId);
    fixture.autoDetectChanges();
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const loaded: HistoryEntry[] = [];
    vi.spyOn(TestBed.inject(HistoryOpening), 'load').mockImplementation((opened, entry) => {
      expect(opened).toBe(tabId);
      loaded.push(entry);
    });
    const rows = () => [...el.querySelectorAll<HTMLElement>('[data-testid="history-row"]')];
    return { fixture, el, loaded, rows };
  }

  it('empties the list, shows the loading row, then the entries in the order given', async () => {
    history.entries.set([{ id: 'stale' } as HistoryEntry]);
    const { el, rows, fixture } = await render('req 1');
    expect(history.entries()).toEqual([]);
    expect(el.textContent).toContain('Loading history');
    expect(el.textContent).toContain('Request history');
    http.expectOne(`${API}?limit=50&bodyless=true&requestId=req%201`).flush([dto('b', 302), dto('a', 0)]);
    await fixture.whenStable();
    expect(el.textContent).not.toContain('Loading history');
    expect(rows().map((r) => r.querySelector('.hp-url')?.textContent)).toEqual(['http://h/b', 'http://h/a']);
    const first = rows()[0];
    expect(first.querySelector('.hp-status')?.classList).toContain('status-3xx');
    expect(rows()[1].querySelector('.hp-status')?.classList).toContain('status-2xx');
    expect(first.querySelector('.hp-duration')?.textContent).toBe('120ms');
    expect(first.querySelector('.hp-time')?.textContent).toBe('a few seconds ago');
  });

  it('says "No history yet" for a saved request without entries', async () => {
    const { el, fixture } = await render('r1');
    http.expectOne((r) => r.url.startsWith(API)).flush([]);
    await fixture.whenStable();
    expect(el.textContent).toContain('No history yet');
  });

  it('says the history could not be loaded while the service does not answer, and loads it once it does', async () => {
    vi.useFakeTimers();
    try {
      const { el, rows, fixture } = await render('r1');
      const list = () => http.expectOne((r) => r.url.startsWith(`${API}?`));
      list().error(new ProgressEvent('error'), { status: 0 });
      fixture.detectChanges();
      expect(el.textContent).toContain('The history could not be loaded');
      expect(el.textContent).not.toContain('No history yet');
      await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS);
      list().flush({}, { status: 503, statusText: 'Unavailable' });
      fixture.detectChanges();
      expect(el.textContent).toContain('The history could not be loaded');
      await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS);
      list().flush([dto('a', 200)]);
      fixture.detectChanges();
      expect(el.textContent).not.toContain('could not be loaded');
      expect(rows()).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stops trying when the view goes', async () => {
    vi.useFakeTimers();
    try {
      const { fixture } = await render('r1');
      http.expectOne((r) => r.url.startsWith(`${API}?`)).error(new ProgressEvent('error'), { status: 0 });
      fixture.destroy();
      await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS * 2);
      http.expectNone((r) => r.url.startsWith(`${API}?`));
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows only its header in an unsaved tab and loads nothing', async () => {
    const { el } = await render('');
    expect(el.textContent).toContain('Open a saved request to see its history');
    expect(el.textContent).not.toContain('No history yet');
    expect(el.querySelector('.hp-clear')).toBeNull();
  });

  it('gives up the list of the previous request when the request changes', async () => {
    const { fixture, el, rows } = await render('r1');
    const stale = http.expectOne((r) => r.urlWithParams.includes('requestId=r1'));
    fixture.componentRef.setInput('requestId', 'r2');
    await fixture.whenStable();
    expect(stale.cancelled).toBe(true);
    http.expectOne((r) => r.urlWithParams.includes('requestId=r2')).flush([dto('x', 200)]);
    await fixture.whenStable();
    expect(rows()).toHaveLength(1);
    expect(el.textContent).toContain('http://h/x');
  });

  it('opens the full entry, one fetch at a time', async () => {
    const { fixture, rows, loaded } = await render('r1');
    http.expectOne((r) => r.url.startsWith(`${API}?`)).flush([dto('a', 200), dto('b', 200)]);
    await fixture.whenStable();
    rows()[0].click();
    rows()[1].click();
    await fixture.whenStable();
    expect(rows()[0].classList).toContain('hp-row-busy');
    const fetch = http.expectOne(`${API}/a`);
    http.expectNone(`${API}/b`);
    fetch.flush({ ...dto('a', 200), response: { ...dto('a', 200).response, body: 'full body' } });
    await fixture.whenStable();
    expect(loaded.map((e) => e.response.body)).toEqual(['full body']);
    rows()[1].click();
    http.expectOne(`${API}/b`).flush({}, { status: 500, statusText: 'x' });
    // a failed fetch still opens the listed entry, without bodies
    expect(loaded[1].id).toBe('b');
    expect(loaded[1].response.body).toBe('');
  });

  it('clears the whole history without confirmation', async () => {
    const { fixture, el, rows } = await render('r1');
    http.expectOne((r) => r.url.startsWith(`${API}?`)).flush([dto('a', 200)]);
    await fixture.whenStable();
    el.querySelector<HTMLButtonElement>('.hp-clear')!.click();
    const del = http.expectOne(API);
    expect(del.request.method).toBe('DELETE');
    del.flush(null);
    await fixture.whenStable();
    expect(rows()).toHaveLength(0);
  });
});
