import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { AppSettings, DEFAULT_SETTINGS, ProxyResponse } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { DiffViewerComponent } from './diff-viewer.component';

function response(body: string): ProxyResponse {
  return { statusCode: 200, statusText: 'OK', headers: {}, body, durationMs: 1, sizeBytes: body.length, timestamp: '' };
}

describe('DiffViewerComponent', () => {
  const settings = signal<AppSettings>({ ...DEFAULT_SETTINGS });

  async function render(a: ProxyResponse | null, b: ProxyResponse | null) {
    TestBed.configureTestingModule({ providers: [{ provide: SettingsService, useValue: { settings } }] });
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
});
