import { Component, OnChanges, SimpleChanges, forwardRef, input } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ProxyResponse } from '../../core/models';
import { WINDOW } from '../../core/tokens';
import { MonacoEditorComponent } from '../../shared/code-editor/monaco-editor.component';
import { DiffViewerComponent } from '../diff-viewer/diff-viewer.component';
import { HistoryPanelComponent } from '../history-panel/history-panel.component';
import { BodyLanguage, FormatResult, HTML_PREVIEW_LIMIT, INLINE_FORMAT_LIMIT, PRETTY_PRINT_LIMIT } from '../body-format';
import { BodyFormatter } from '../body-formatter';
import { ResponsePanelComponent } from './response-panel.component';

@Component({
  selector: 'app-monaco-editor',
  template: '',
  // the panel queries its body editor by the real component's type
  providers: [{ provide: MonacoEditorComponent, useExisting: forwardRef(() => FakeMonacoComponent) }],
})
class FakeMonacoComponent implements OnChanges {
  readonly value = input('');
  /** Every text it was given, in order. */
  readonly values: string[] = [];
  ngOnChanges(changes: SimpleChanges): void {
    if (changes['value']) this.values.push(this.value());
  }
  readonly language = input('json');
  readonly readOnly = input(false);
  readonly folding = input(false);
  scrollTop = 0;
  getScrollTop(): number {
    return this.scrollTop;
  }
  setScrollTop(top: number): void {
    this.scrollTop = top;
  }
}

@Component({ selector: 'app-diff-viewer', template: 'diff' })
class FakeDiffComponent {
  readonly responseA = input<ProxyResponse | null>(null);
  readonly responseB = input<ProxyResponse | null>(null);
}

@Component({ selector: 'app-history-panel', template: 'history' })
class FakeHistoryComponent {
  readonly requestId = input('');
  readonly tabId = input('');
}

function response(overrides: Partial<ProxyResponse> = {}): ProxyResponse {
  return {
    statusCode: 200,
    statusText: 'OK',
    headers: { 'Content-Type': 'application/json', 'X-Two': '2' },
    body: '{"a":1,"b":[1,2]}',
    durationMs: 34,
    sizeBytes: 2048,
    timestamp: '2024-01-01T00:00:00Z',
    ...overrides,
  };
}

describe('ResponsePanelComponent', () => {
  const writeText = vi.fn<(text: string) => Promise<void>>();

  beforeEach(() => {
    writeText.mockReset().mockResolvedValue();
    TestBed.configureTestingModule({
      providers: [{ provide: WINDOW, useValue: { navigator: { clipboard: { writeText } } } }],
    });
    TestBed.overrideComponent(ResponsePanelComponent, {
      remove: { imports: [MonacoEditorComponent, DiffViewerComponent, HistoryPanelComponent] },
      add: { imports: [FakeMonacoComponent, FakeDiffComponent, FakeHistoryComponent] },
    });
  });

  afterEach(() => vi.useRealTimers());

  async function render(inputs: Partial<Record<'response' | 'loading' | 'downloading' | 'requestId', unknown>> = {}) {
    const fixture = TestBed.createComponent(ResponsePanelComponent);
    for (const [name, value] of Object.entries(inputs)) fixture.componentRef.setInput(name, value);
    fixture.autoDetectChanges();
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const editor = () =>
      fixture.debugElement.query((d) => d.componentInstance instanceof FakeMonacoComponent)?.componentInstance as
        FakeMonacoComponent | undefined;
    const button = (label: string) => el.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
    const tab = (label: string) =>
      [...el.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((t) => t.textContent!.trim().startsWith(label))!;
    const set = async (name: string, value: unknown) => {
      fixture.componentRef.setInput(name, value);
      await fixture.whenStable();
    };
    return { fixture, el, editor, button, tab, set, settle: () => fixture.whenStable() };
  }

  it('shows the empty state and no actions without a response', async () => {
    const { el, button } = await render();
    expect(el.textContent).toContain('Response');
    expect(el.textContent).toContain('No response yet');
    expect(el.textContent).toContain('Press Send or Ctrl ↵ to make the request');
    expect(button('Copy response')).toBeNull();
  });

  it('shows the sending state and removes the body editor while a send runs', async () => {
    const { el, editor, set } = await render({ response: response() });
    expect(editor()).toBeDefined();
    await set('loading', true);
    expect(el.querySelector('.rp-head')?.textContent).toContain('Sending request…');
    expect(editor()).toBeUndefined();
    expect(el.querySelector('[aria-label="Clear response"]')).toBeNull();
  });

  it.each([
    [response({ statusCode: 0, statusText: 'Error', durationMs: 0, sizeBytes: 0 }), 'Error', 'status-error', '0 ms', '0 B'],
    [response({ statusCode: 204, statusText: 'No Content', sizeBytes: 1023 }), '204 No Content', 'status-2xx', '34 ms', '1023 B'],
    [
      response({ statusCode: 101, statusText: 'Switching Protocols', sizeBytes: 1048576 }),
      '101 Switching Protocols',
      'status-1xx',
      '34 ms',
      '1.0 MB',
    ],
    [response({ statusCode: 503, statusText: '' }), '503', 'status-5xx', '34 ms', '2.0 KB'],
  ])('shows the head row of status %#', async (res, badge, cls, time, size) => {
    const { el } = await render({ response: res });
    const status = el.querySelector('[data-testid="response-status"]')!;
    expect(status.textContent!.trim()).toBe(badge);
    expect(status.classList).toContain(cls);
    expect(el.querySelector('[data-testid="response-time"]')?.textContent).toBe(time);
    expect(el.querySelector('[data-testid="response-size"]')?.textContent).toBe(size);
    expect(el.querySelector('[data-testid="response-size"]')?.getAttribute('title')).toBe('Size');
  });

  it('marks a cut body with the scissors and its tooltip', async () => {
    const { el } = await render({ response: response({ bodyTruncated: true }) });
    expect(el.querySelector('[data-testid="response-truncated"]')?.classList).toContain('fa-scissors');
    expect(el.querySelector('[data-testid="response-size"]')?.getAttribute('title')).toBe('Body truncated to the display size limit');
  });

  it.each([
    ['JSON served as text/plain', { 'Content-Type': 'text/plain' }, '{"a":1}', 'json', true, '{\n  "a": 1\n}'],
    ['valid JSON served as XML', { 'content-type': 'application/xml' }, '[1]', 'xml', true, '[1]'],
    ['XML', { 'Content-Type': 'text/xml' }, '<r><item>1</item></r>', 'xml', true, '<r>\n<item>1</item>\n</r>'],
    ['a cut JSON body', { 'Content-Type': 'application/json' }, '{"a": [1, 2', 'plaintext', false, '{"a": [1, 2'],
  ])('shows %s in its language', async (_name, headers, body, language, pretty, text) => {
    const { editor, button } = await render({ response: response({ headers, body }) });
    expect(editor()!.language()).toBe(language);
    expect(editor()!.value()).toBe(text);
    expect(editor()!.readOnly()).toBe(true);
    expect(!!button('Pretty print')).toBe(pretty);
    expect(editor()!.folding()).toBe(pretty);
  });

  it('toggles to the compact form as plain text and back', async () => {
    const { editor, button, settle } = await render({ response: response() });
    const toggle = button('Pretty print')!;
    expect(toggle.title).toBe('Pretty print on (click for compact)');
    toggle.click();
    await settle();
    expect(editor()!.value()).toBe('{\n"a":1,\n"b":[1,2]\n}');
    expect(editor()!.language()).toBe('plaintext');
    expect(editor()!.folding()).toBe(false);
    expect(toggle.title).toBe('Pretty print off');
  });

  it('copies pretty JSON whatever the view, and keeps "Copied" until 2000 ms after the last click', async () => {
    vi.useFakeTimers();
    const { button, settle, fixture } = await render({ response: response() });
    button('Pretty print')!.click();
    button('Copy response')!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(writeText).toHaveBeenCalledWith('{\n  "a": 1,\n  "b": [\n    1,\n    2\n  ]\n}');
    fixture.detectChanges();
    expect(button('Copy response')!.title).toBe('Copied');
    await vi.advanceTimersByTimeAsync(1500);
    button('Copy response')!.click();
    await vi.advanceTimersByTimeAsync(1500);
    fixture.detectChanges();
    expect(button('Copy response')!.title).toBe('Copied');
    await vi.advanceTimersByTimeAsync(600);
    fixture.detectChanges();
    expect(button('Copy response')!.title).toBe('Copy response');
    vi.useRealTimers();
    await settle();
  });

  it('ignores a clipboard failure', async () => {
    writeText.mockRejectedValue(new Error('denied'));
    const { button, settle } = await render({ response: response({ headers: {}, body: '<a/>' }) });
    button('Copy response')!.click();
    await settle();
    expect(writeText).toHaveBeenCalledWith('<a/>');
    expect(button('Copy response')!.title).toBe('Copy response');
  });

  it('emits download and clear, and disables download while one runs', async () => {
    const { fixture, button, set } = await render({ response: response() });
    const events: string[] = [];
    fixture.componentInstance.downloadRequested.subscribe(() => events.push('download'));
    fixture.componentInstance.clear.subscribe(() => events.push('clear'));
    button('Download response')!.click();
    button('Clear response')!.click();
    expect(events).toEqual(['download', 'clear']);
    await set('downloading', true);
    expect(button('Download response')!.disabled).toBe(true);
    expect(button('Download response')!.title).toBe('Downloading…');
  });

  it('lists headers with their count, and keeps the body editor hidden but alive', async () => {
    const { el, tab, editor, settle, fixture } = await render({ response: response() });
    expect(tab('Headers').textContent).toContain('2');
    const instance = editor();
    tab('Headers').click();
    await settle();
    expect(fixture.componentInstance.responseTab()).toBe('headers');
    expect(el.querySelector<HTMLElement>('[data-testid="response-body"]')!.hidden).toBe(true);
    expect(editor()).toBe(instance);
    expect([...el.querySelectorAll('.rp-headers tr')].map((r) => r.textContent)).toEqual(['Content-Typeapplication/json', 'X-Two2']);
    expect(tab('Headers').getAttribute('aria-selected')).toBe('true');
  });

  it('says "No response headers" for a response without headers', async () => {
    const { el, tab, settle } = await render({ response: response({ headers: {} }) });
    tab('Headers').click();
    await settle();
    expect(el.textContent).toContain('No response headers');
  });

  it('previews HTML in a sandboxed frame that runs no scripts', async () => {
    const html = '<h1>Hi</h1><script>parent.hacked = true</script>';
    const { el, tab, settle } = await render({ response: response({ headers: { 'Content-Type': 'text/html' }, body: html }) });
    tab('Preview').click();
    await settle();
    const frame = el.querySelector('iframe')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-same-origin');
    expect(frame.getAttribute('srcdoc')).toBe(html);
    expect(frame.getAttribute('src')).toBeNull();
  });

  it('previews an array of objects as a table with the first element keys', async () => {
    const body = '[{"a":1,"b":"x"},{"b":"y","c":3},{"a":{"n":1},"b":null}]';
    const { el, tab, settle } = await render({ response: response({ body }) });
    tab('Preview').click();
    await settle();
    expect([...el.querySelectorAll('th')].map((c) => c.textContent)).toEqual(['a', 'b']);
    expect([...el.querySelectorAll('tbody tr')].map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent))).toEqual([
      ['1', 'x'],
      ['', 'y'],
      ['[object Object]', ''],
    ]);
  });

  it.each([
    ['[null,{"a":1}]', '[\n  null,\n  {\n    "a": 1\n  }\n]'],
    ['plain text', 'plain text'],
  ])('previews %j as text', async (body, text) => {
    const { el, tab, settle } = await render({ response: response({ headers: {}, body }) });
    tab('Preview').click();
    await settle();
    expect(el.querySelector('pre')?.textContent).toBe(text);
  });

  it('hosts the diff and history views, which take precedence over the sending state', async () => {
    const { el, tab, settle, set } = await render({ loading: true, requestId: 'r1' });
    tab('Diff').click();
    await settle();
    expect(el.querySelector('app-diff-viewer')).not.toBeNull();
    expect(el.querySelector('.rp-content')!.textContent).not.toContain('Sending request…');
    tab('History').click();
    await settle();
    expect(el.querySelector('app-diff-viewer')).toBeNull();
    expect(el.querySelector('app-history-panel')).not.toBeNull();
    await set('loading', false);
  });

  it('reads and sets the scroll position of the body editor, and 0 without one', async () => {
    const { fixture, editor, set } = await render({ response: response() });
    fixture.componentInstance.setScrollTop(120);
    expect(editor()!.scrollTop).toBe(120);
    expect(fixture.componentInstance.getScrollTop()).toBe(120);
    await set('response', null);
    expect(fixture.componentInstance.getScrollTop()).toBe(0);
  });

  it('holds a large HTML page behind a notice until asked to render it', async () => {
    const html = '<p>' + 'x'.repeat(HTML_PREVIEW_LIMIT) + '</p>';
    const { el, tab, settle } = await render({ response: response({ headers: { 'Content-Type': 'text/html' }, body: html }) });
    tab('Preview').click();
    await settle();
    expect(el.querySelector('iframe')).toBeNull();
    expect(el.querySelector('[data-testid="preview-held"]')?.textContent).toContain(
      'This page is 512.0 KB. Rendering it may slow the app down.',
    );
    [...el.querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Render anyway')!.click();
    await settle();
    expect(el.querySelector('iframe')?.getAttribute('srcdoc')).toBe(html);
  });

  describe('with a body too large to format here', () => {
    const large = '[' + '{"a":1},'.repeat(INLINE_FORMAT_LIMIT / 8) + '{"a":2}]';
    const jobs: { body: string; mode: string; resolve: (r: FormatResult) => void; onFirst?: (r: FormatResult) => void }[] = [];
    const answer = (index: number, text: string, language: BodyLanguage = 'json') => jobs[index].resolve({ id: index, language, text });
    /** What the worker made on the way in, by body and mode. */
    const madeAhead = new Map<string, FormatResult>();

    beforeEach(() => {
      jobs.length = 0;
      madeAhead.clear();
      TestBed.overrideProvider(BodyFormatter, {
        useValue: {
          formatted: (body: string, _type: string, mode: string) => madeAhead.get(mode + body) ?? null,
          format: (body: string, _type: string, mode: string, onFirst?: (r: FormatResult) => void) =>
            new Promise<FormatResult>((resolve) => jobs.push({ body, mode, resolve, onFirst })),
        },
      });
    });

    const formattingMark = (el: HTMLElement) => el.querySelector('[data-testid="response-formatting"]');

    it('shows the raw body at once, marked, then the worker text, and drops an answer for a response no longer shown', async () => {
      const { el, editor, button, set, settle } = await render({ response: response({ body: large }) });
      expect(jobs.map((j) => j.mode)).toEqual(['pretty']);
      expect(editor()!.value()).toBe(large);
      expect(editor()!.language()).toBe('plaintext');
      expect(formattingMark(el)).not.toBeNull();
      expect(button('Pretty print')).toBeNull();
      const next = response({ body: large + ' ' });
      await set('response', next);
      answer(0, 'stale');
      await settle();
      expect(editor()!.value()).toBe(large + ' ');
      answer(1, 'fresh');
      await settle();
      expect(editor()!.value()).toBe('fresh');
      expect(editor()!.language()).toBe('json');
      expect(button('Pretty print')!.getAttribute('aria-pressed')).toBe('true');
      expect(formattingMark(el)).toBeNull();
    });

    it('shows a text made on the way in at once, with nothing before it', async () => {
      madeAhead.set('pretty' + large, { id: 7, language: 'json', text: 'made ahead' });
      const { el, editor } = await render({ response: response({ body: large }) });
      expect(editor()!.values).toEqual(['made ahead']);
      expect(jobs).toEqual([]);
      expect(formattingMark(el)).toBeNull();
    });

    it('shows the first screen the worker has ahead, marked until the whole text, and no first screen of a response no longer shown', async () => {
      const { el, editor, button, set, settle } = await render({ response: response({ body: large }) });
      jobs[0].onFirst!({ id: 0, language: 'json', text: 'first screen' });
      await settle();
      expect(editor()!.value()).toBe('first screen');
      expect(formattingMark(el)).not.toBeNull();
      expect(button('Pretty print')!.getAttribute('aria-pressed')).toBe('true');
      answer(0, 'whole text');
      await settle();
      expect(editor()!.value()).toBe('whole text');
      expect(button('Pretty print')).not.toBeNull();
      expect(formattingMark(el)).toBeNull();
      await set('response', response({ body: large + ' ' }));
      jobs[0].onFirst!({ id: 0, language: 'json', text: 'stale screen' });
      await settle();
      expect(editor()!.value()).toBe(large + ' ');
    });

    it('says pretty printing is off, and cannot be turned on, for a JSON body too large to indent', async () => {
      const huge = '[' + '1,'.repeat(PRETTY_PRINT_LIMIT / 2) + '1]';
      const { editor, button, settle } = await render({ response: response({ body: huge }) });
      answer(0, 'one item per line');
      await settle();
      expect(editor()!.value()).toBe('one item per line');
      const pretty = button('Pretty print')!;
      expect(pretty.getAttribute('aria-pressed')).toBe('false');
      expect(pretty.title).toBe('Pretty print off: the body is too large to indent');
      expect(pretty.disabled).toBe(true);
      expect(editor()!.folding()).toBe(false);
    });

    it('parses the body for the Preview view while it is open, and keeps no parsed copy once it closes', async () => {
      const parse = vi.spyOn(JSON, 'parse');
      const { el, tab, settle } = await render({ response: response({ body: large }) });
      const parsesOfBody = () => parse.mock.calls.filter(([text]) => text === large).length;
      expect(parsesOfBody()).toBe(0);
      for (const visit of [1, 2]) {
        tab('Preview').click();
        await settle();
        expect(el.querySelector('th')?.textContent).toBe('a');
        expect(el.querySelector('tbody td')?.textContent).toBe('1');
        tab('Body').click();
        await settle();
        // opened again, it parses again: nothing parsed was kept in between
        expect(parsesOfBody()).toBe(visit);
      }
    });

    it('keeps the shown text while the other mode is made, then asks the worker for the copy', async () => {
      const { editor, button, settle } = await render({ response: response({ body: large }) });
      answer(0, 'pretty text');
      await settle();
      button('Pretty print')!.click();
      await settle();
      expect(jobs.map((j) => j.mode)).toEqual(['pretty', 'compact']);
      expect(editor()!.value()).toBe('pretty text');
      // the button says what is shown
      expect(button('Pretty print')!.getAttribute('aria-pressed')).toBe('true');
      expect(button('Pretty print')!.title).toBe('Pretty print on (click for compact)');
      answer(1, 'compact text');
      await settle();
      expect(editor()!.value()).toBe('compact text');
      expect(button('Pretty print')!.getAttribute('aria-pressed')).toBe('false');
      button('Copy response')!.click();
      await settle();
      expect(jobs[2].mode).toBe('copy');
      answer(2, 'copied text');
      await settle();
      expect(writeText).toHaveBeenCalledWith('copied text');
    });
  });
});
