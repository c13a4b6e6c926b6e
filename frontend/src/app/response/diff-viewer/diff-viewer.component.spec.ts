import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { AppSettings, DEFAULT_SETTINGS, ProxyResponse } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { DiffAnswer, DiffJob, diffTable } from '../line-diff';
import { DIFF_WORKER_FACTORY, DiffWorker } from '../line-differ';
import { OVERSCAN_ROWS, UNMEASURED_VIEW_ROWS } from '../../shared/virtual-rows/virtual-rows';
import { DiffViewerComponent } from './diff-viewer.component';

function response(body: string): ProxyResponse {
  return { statusCode: 200, statusText: 'OK', headers: {}, body, durationMs: 1, sizeBytes: body.length, timestamp: '' };
}

describe('DiffViewerComponent', () => {
  const settings = signal<AppSettings>({ ...DEFAULT_SETTINGS });

  async function render(a: ProxyResponse | null, b: ProxyResponse | null, worker: DiffWorker | null = null) {
    TestBed.configureTestingModule({
      providers: [
        { provide: SettingsService, useValue: { settings } },
        { provide: DIFF_WORKER_FACTORY, useValue: () => worker },
      ],
    });
    const fixture = TestBed.createComponent(DiffViewerComponent);
    fixture.componentRef.setInput('responseA', a);
    fixture.componentRef.setInput('responseB', b);
    fixture.autoDetectChanges();
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const column = (id: string) =>
      [...el.querySelectorAll(`[data-testid="${id}"] .diff-line`)].map((line) => [
        ['equal', 'add', 'remove'].find((type) => line.classList.contains(`diff-${type}`)),
        line.textContent,
      ]);
    return { fixture, el, previous: () => column('diff-previous'), latest: () => column('diff-latest') };
  }

  beforeEach(() => settings.set({ ...DEFAULT_SETTINGS }));

  it.each([
    [null, null],
    [response('a'), null],
    [null, response('a')],
  ])('asks for two responses while one is missing', async (a, b) => {
    const { el } = await render(a, b);
    expect(el.textContent).toContain('Send at least two requests to compare responses');
    expect(el.querySelector('.diff-line')).toBeNull();
  });

  it('shows both columns line by line, with extra latest lines against empty removed lines', async () => {
    const { previous, latest, el } = await render(response('{"a":1}'), response('{"a":2,"b":3}'));
    expect(el.textContent).toContain('Previous response');
    expect(el.textContent).toContain('Latest response');
    // by position: the closing brace moved one line down, so it no longer matches
    expect(previous()).toEqual([
      ['equal', '{'],
      ['remove', '  "a": 1'],
      ['remove', '}'],
      ['remove', ''],
    ]);
    expect(latest()).toEqual([
      ['equal', '{'],
      ['add', '  "a": 2,'],
      ['add', '  "b": 3'],
      ['add', '}'],
    ]);
  });

  it('keeps oversized bodies out and names the limit, and compares again when the limit rises', async () => {
    settings.set({ ...DEFAULT_SETTINGS, maxDiffSizeMb: 0 });
    const { el, fixture, latest } = await render(response('x'), response('y'));
    expect(el.textContent).toContain('Responses too large to diff (limit: 0 MB — adjustable in Settings)');
    expect(fixture.componentInstance.computeDiff('a')).toEqual([]);
    settings.set({ ...DEFAULT_SETTINGS, maxDiffSizeMb: 1 });
    await fixture.whenStable();
    expect(latest()).toEqual([['add', 'y']]);
  });

  it('compares two empty bodies even with a limit of 0', async () => {
    settings.set({ ...DEFAULT_SETTINGS, maxDiffSizeMb: 0 });
    const { previous } = await render(response(''), response(''));
    expect(previous()).toEqual([['equal', '']]);
  });

  it('scrolls the other column along', async () => {
    const { el } = await render(response('a\nb'), response('a\nc'));
    const [a, b] = [...el.querySelectorAll<HTMLElement>('.diff-column')];
    // jsdom does no layout, so give the columns plain scroll positions
    for (const column of [a, b]) {
      Object.defineProperty(column, 'scrollTop', { value: 0, writable: true });
      Object.defineProperty(column, 'scrollLeft', { value: 0, writable: true });
    }
    a.scrollTop = 40;
    a.scrollLeft = 7;
    a.dispatchEvent(new Event('scroll'));
    expect(b.scrollTop).toBe(40);
    expect(b.scrollLeft).toBe(7);
  });

  /** A body of `count` lines, line i reading "line i", with every tenth changed when `changed`. */
  const lines = (count: number, changed = false) =>
    Array.from({ length: count }, (_, i) => (changed && i % 10 === 0 ? `changed ${i}` : `line ${i}`)).join('\n');

  it('draws only the rows in view, with the same lines and marks where it is scrolled to', async () => {
    const { el, fixture, previous, latest } = await render(response(lines(5000)), response(lines(5000, true)));
    const drawn = UNMEASURED_VIEW_ROWS + OVERSCAN_ROWS;
    expect(previous()).toHaveLength(drawn);
    expect(latest().slice(0, 2)).toEqual([
      ['add', 'changed 0'],
      ['equal', 'line 1'],
    ]);
    // the whole list is the height of all its rows, so the scroll bar is the list's
    const space = el.querySelector<HTMLElement>('[data-testid="diff-previous"] .diff-space')!;
    expect(parseFloat(space.style.height)).toBeCloseTo(5000 * (12 * 1.7 + 2));
    const column = el.querySelector<HTMLElement>('[data-testid="diff-previous"]')!;
    Object.defineProperty(column, 'scrollTop', { value: 3000 * (12 * 1.7 + 2), writable: true });
    column.dispatchEvent(new Event('scroll'));
    await fixture.whenStable();
    expect(previous()).toHaveLength(drawn + OVERSCAN_ROWS);
    expect(previous()[OVERSCAN_ROWS]).toEqual(['remove', 'line 3000']);
    expect(latest()[OVERSCAN_ROWS]).toEqual(['add', 'changed 3000']);
    expect(latest()[OVERSCAN_ROWS + 1]).toEqual(['equal', 'line 3001']);
    // every line is still there for whoever asks for all of them
    expect(fixture.componentInstance.computeDiff('b')).toHaveLength(5000);
  });

  it('diffs on the worker and shows its answer for the pair still shown', async () => {
    const jobs: DiffJob[] = [];
    const worker: DiffWorker = { onmessage: null, onerror: null, postMessage: (job) => jobs.push(job), terminate: () => undefined };
    const { previous, latest, fixture } = await render(response('[1]'), response('[2]'), worker);
    expect(jobs).toEqual([{ id: 1, bodyA: '[1]', bodyB: '[2]' }]);
    expect(previous()).toEqual([]);
    fixture.componentRef.setInput('responseB', response('[1]'));
    await fixture.whenStable();
    const answer = (job: DiffJob) =>
      worker.onmessage?.({ data: { id: job.id, table: diffTable(job.bodyA, job.bodyB) } } as MessageEvent<DiffAnswer>);
    // the first pair's answer comes late, and is not the pair shown
    answer(jobs[0]);
    await fixture.whenStable();
    expect(previous()).toEqual([]);
    answer(jobs[1]);
    await fixture.whenStable();
    expect(latest()).toEqual([
      ['equal', '['],
      ['equal', '  1'],
      ['equal', ']'],
    ]);
  });

  it('diffs inline once the worker fails', async () => {
    const worker: DiffWorker = { onmessage: null, onerror: null, postMessage: () => undefined, terminate: vi.fn() };
    const { latest, fixture } = await render(response('a'), response('b'), worker);
    worker.onerror?.({} as ErrorEvent);
    await fixture.whenStable();
    expect(worker.terminate).toHaveBeenCalled();
    expect(latest()).toEqual([['add', 'b']]);
  });
});
