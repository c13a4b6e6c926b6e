import { By } from '@angular/platform-browser';
import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { SettingsService } from '../../core/settings.service';
import { MemoryStorage } from '../../core/testing/fakes';
import { LOCAL_STORAGE } from '../../core/tokens';
import { MonacoEditorComponent } from './monaco-editor.component';
import { noteTextFacts } from './text-facts';
import { JSON_VIEW_LANGUAGE } from './json-tokens';
import { loadMonaco, resetMonacoLoader } from './monaco-loader';
import {
  FEED_FIRST_CHARS,
  FIRST_SCREEN_LINES,
  LARGE_FILE_CHARS,
  LARGE_FILE_LINES,
  LONG_FEED_CHUNK_CHARS,
  LONG_VIEW_CHARS,
  LONG_VIEW_LINES,
  firstLines,
} from './text-feed';

interface FakeEditor {
  options: Record<string, unknown>;
  value: string;
  model: { language: string; getLanguageId(): string; text?: string };
  listeners: (() => void)[];
  updateOptions: ReturnType<typeof vi.fn>;
  setValue(v: string): void;
  userTypes(v: string): void;
}

function fakeMonaco() {
  const editors: FakeEditor[] = [];
  const languageSwitches: string[] = [];
  /** Like the editor's own model class: its static limits decide at construction whether a model is a large file. */
  class FakeModel {
    static LARGE_FILE_SIZE_THRESHOLD = 20 * 1024 * 1024;
    static LARGE_FILE_LINE_COUNT_THRESHOLD = 300_000;
    disposed = false;
    readonly large: boolean;
    /** The length of each appended piece. */
    readonly edits: number[] = [];
    private readonly optionListeners: (() => void)[] = [];
    options = { bracketPairColorizationOptions: { enabled: true, independentColorPoolPerBracketType: false } };
    constructor(
      public text: string,
      public language: string,
    ) {
      this.large = text.length > FakeModel.LARGE_FILE_SIZE_THRESHOLD || text.split('\n').length > FakeModel.LARGE_FILE_LINE_COUNT_THRESHOLD;
    }
    getLanguageId = () => this.language;
    // appends only, as the feed does
    getLineCount = () => 1;
    getLineMaxColumn = () => 1;
    applyEdits = (edits: { text: string }[]) =>
      edits.forEach((e) => {
        this.text += e.text;
        this.edits.push(e.text.length);
      });
    dispose = () => (this.disposed = true);
    getOptions = () => this.options;
    updateOptions = (o: { bracketColorizationOptions?: FakeModel['options']['bracketPairColorizationOptions'] }) => {
      if (o.bracketColorizationOptions) this.options = { bracketPairColorizationOptions: o.bracketColorizationOptions };
      this.optionListeners.forEach((l) => l());
    };
    onDidChangeOptions = (l: () => void) => this.optionListeners.push(l);
  }
  const models: FakeModel[] = [];
  const api = {
    Range: class {
      constructor(
        readonly startLineNumber: number,
        readonly startColumn: number,
      ) {}
    },
    editor: {
      createModel: vi.fn((text: string, language: string) => {
        const model = new FakeModel(text, language);
        // the probe for the model class is made and dropped at once
        if (text) models.push(model);
        return model;
      }),
      defineTheme: vi.fn(),
      setTheme: vi.fn(),
      setModelLanguage: vi.fn((model: FakeEditor['model'], language: string) => {
        languageSwitches.push(language);
        model.language = language;
      }),
      create: vi.fn((_el: HTMLElement, options: Record<string, unknown>) => {
        const model = {
          language: options['language'] as string,
          getLanguageId: () => model.language,
          // appends only: the feed adds each piece at the end
          getLineCount: () => 1,
          getLineMaxColumn: () => 1,
          applyEdits: (edits: { text: string }[]) => edits.forEach((e) => (ed.value += e.text)),
        };
        const ed: FakeEditor & Record<string, unknown> = {
          options,
          value: options['value'] as string,
          model,
          listeners: [],
          updateOptions: vi.fn(),
          setValue(v: string) {
            ed.value = v;
            ed.listeners.forEach((l) => l());
          },
          userTypes(v: string) {
            ed.value = v;
            ed.listeners.forEach((l) => l());
          },
          getValue: () => ed.value,
          getModel: () => ed.model,
          setModel: (m: FakeEditor['model']) => (ed.model = m),
          onDidChangeModelContent: (l: () => void) => ed.listeners.push(l),
          dispose: vi.fn(),
          layout: vi.fn(),
          getScrollTop: () => 42,
          setScrollTop: vi.fn(),
        };
        editors.push(ed);
        return ed;
      }),
    },
  };
  return { api, editors, languageSwitches, models, FakeModel };
}

@Component({
  imports: [MonacoEditorComponent],
  template: `@if (shown) {
    <app-monaco-editor [value]="value" [language]="language" [readOnly]="readOnly" [folding]="folding" (valueChange)="onChange($event)" />
  }`,
})
class HostComponent {
  shown = true;
  value = '{}';
  language = 'json';
  readOnly = false;
  folding = false;
  emitted: string[] = [];
  onChange(v: string): void {
    this.emitted.push(v);
    this.value = v;
  }
}

describe('MonacoEditorComponent', () => {
  let fake: ReturnType<typeof fakeMonaco>;
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  let settings: SettingsService;

  beforeEach(() => {
    fake = fakeMonaco();
    (window as unknown as { monaco: unknown }).monaco = fake.api;
    resetMonacoLoader();
    TestBed.configureTestingModule({ providers: [{ provide: LOCAL_STORAGE, useValue: new MemoryStorage() }] });
    settings = TestBed.inject(SettingsService);
  });

  afterEach(() => {
    delete (window as unknown as { monaco?: unknown }).monaco;
    resetMonacoLoader();
  });

  async function start(fields: Partial<HostComponent> = {}): Promise<FakeEditor> {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    Object.assign(host, fields);
    fixture.detectChanges();
    await loadMonaco();
    await fixture.whenStable();
    fixture.detectChanges();
    return fake.editors[fake.editors.length - 1];
  }

  it('creates the editor with the fixed options and the current theme and inputs', async () => {
    settings.applyTheme('dark');
    const ed = await start({ value: 'hello', language: 'plaintext', folding: true });
    expect(ed.options).toMatchObject({
      value: 'hello',
      language: 'plaintext',
      theme: 'ql-dark',
      readOnly: false,
      automaticLayout: false,
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      fontSize: 13,
      lineNumbers: 'off',
      folding: true,
      showFoldingControls: 'always',
      wordWrap: 'on',
      renderLineHighlight: 'none',
      overviewRulerLanes: 0,
      padding: { top: 8, bottom: 8 },
      largeFileOptimizations: true,
    });
    expect('maxTokenizationLineLength' in ed.options).toBe(false);
    expect(fake.api.editor.defineTheme.mock.calls.map((c) => c[0])).toEqual(['ql-dark', 'ql-light']);
  });

  it('emits what the user types, but never an outside value or the host’s echo', async () => {
    const ed = await start();
    ed.userTypes('{"a":1}');
    fixture.detectChanges();
    expect(host.emitted).toEqual(['{"a":1}']);
    host.value = '{"b":2}';
    fixture.detectChanges();
    expect(ed.value).toBe('{"b":2}');
    expect(host.emitted).toEqual(['{"a":1}']);
  });

  it('never emits from a read-only editor', async () => {
    const ed = await start({ readOnly: true });
    ed.userTypes('x');
    expect(host.emitted).toEqual([]);
  });

  it('follows the theme without being created again', async () => {
    await start();
    settings.applyTheme('dark');
    fixture.detectChanges();
    settings.applyTheme('light');
    fixture.detectChanges();
    expect(fake.api.editor.setTheme.mock.calls.map((c) => c[0])).toEqual(['ql-dark', 'ql-light']);
    expect(fake.api.editor.create).toHaveBeenCalledTimes(1);
  });

  it('re-tokenises through plain text when large-file optimisations change', async () => {
    const ed = await start();
    settings.patch('largeFileOptimizations', false);
    fixture.detectChanges();
    expect(ed.updateOptions).toHaveBeenLastCalledWith({ largeFileOptimizations: false, maxTokenizationLineLength: 100000 });
    expect(fake.languageSwitches).toEqual(['plaintext', 'json']);
    settings.patch('largeFileOptimizations', true);
    fixture.detectChanges();
    expect(ed.updateOptions).toHaveBeenLastCalledWith({ largeFileOptimizations: true, maxTokenizationLineLength: 20000 });
  });

  it('keeps a scroll position asked for before the editor exists and applies it on creation', async () => {
    fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    const component = fixture.debugElement.query(By.directive(MonacoEditorComponent)).componentInstance as MonacoEditorComponent;
    component.setScrollTop(120);
    expect(component.getScrollTop()).toBe(120);
    await loadMonaco();
    await fixture.whenStable();
    const ed = fake.editors[0] as unknown as { setScrollTop: ReturnType<typeof vi.fn> };
    expect(ed.setScrollTop).toHaveBeenCalledWith(120);
  });

  it('feeds a read-only text shorter than a long one in pieces, each in a later task, and keeps a scroll position asked for meanwhile', async () => {
    vi.useFakeTimers();
    try {
      const text = Array.from({ length: 15_000 }, (_, i) => `"line ${i} of a longer text",`).join('\n');
      expect(text.length).toBeLessThan(LONG_VIEW_CHARS);
      const ed = await start({ value: text, readOnly: true, language: 'json' });
      expect(ed.value.length).toBeLessThanOrEqual(FEED_FIRST_CHARS + 40);
      expect(ed.value.length).toBeGreaterThan(0);
      fixture.debugElement.query(By.directive(MonacoEditorComponent)).componentInstance.setScrollTop(300);
      await vi.runAllTimersAsync();
      expect(ed.value).toBe(text);
      expect(fake.models).toHaveLength(0);
      expect((ed as unknown as { setScrollTop: ReturnType<typeof vi.fn> }).setScrollTop).toHaveBeenLastCalledWith(300);
    } finally {
      vi.useRealTimers();
    }
  });

  const lines = (count: number) => Array.from({ length: count }, (_, i) => `  "key${i}": ${i},`).join('\n');
  /** As many lines in few characters: a large file read in one piece. */
  const shortLines = (count: number) => Array.from({ length: count }, (_, i) => String(i % 10)).join('\n');

  it.each([
    // the language: a long read-only JSON text goes without the JSON worker while the optimisations are on
    ['a read-only text past the editor’s line limit', lines(LARGE_FILE_LINES + 1), true, true, true, 'plaintext'],
    ['a read-only text past the editor’s size limit on few lines', 'x'.repeat(LARGE_FILE_CHARS + 1), true, true, true, 'plaintext'],
    ['an editable text past the editor’s line limit', lines(LARGE_FILE_LINES + 1), false, true, true, 'plaintext'],
    ['a long read-only text within the editor’s limits', lines(LONG_VIEW_LINES + 1), true, true, false, JSON_VIEW_LANGUAGE],
    ['a long read-only text on one line past what the editor colours', 'x'.repeat(LONG_VIEW_CHARS + 1), true, true, true, 'plaintext'],
    ['a short read-only text on one line past what the editor colours', 'x'.repeat(30_000), true, true, false, 'json'],
    [
      'a long read-only text with one line past what the editor colours',
      `${lines(LONG_VIEW_LINES + 1)}\n${'x'.repeat(30_000)}`,
      true,
      true,
      false,
      JSON_VIEW_LANGUAGE,
    ],
    ['a read-only text past the editor’s limits with the optimisations off', lines(LARGE_FILE_LINES + 1), true, false, false, 'json'],
  ])('%s is shown as a large file: %#', async (_name, text, readOnly, optimise, large, language) => {
    settings.patch('largeFileOptimizations', optimise);
    const ed = await start({ value: '{}', readOnly, language: 'json' });
    host.value = text;
    fixture.detectChanges();
    await new Promise((resolve) => setTimeout(resolve, 50));
    // a large text's model grows from its first screen a frame at a time
    if (large) await vi.waitFor(() => expect(fake.models.at(-1)?.text).toBe(text));
    const last = fake.models.at(-1);
    if (large) {
      expect(last).toMatchObject({ text, language, large: true, disposed: false });
      expect(ed.model).toBe(last);
    } else {
      expect(last?.text === text && last.large).toBeFalsy();
      expect(ed.model.language).toBe(language);
    }
    // the editor's own limits are back for every later model
    expect(fake.FakeModel.LARGE_FILE_SIZE_THRESHOLD).toBe(20 * 1024 * 1024);
    expect(fake.FakeModel.LARGE_FILE_LINE_COUNT_THRESHOLD).toBe(300_000);
  });

  it('judges a text whose facts came with it by those facts, without reading it for them', async () => {
    await start({ value: '{}', readOnly: true, language: 'json' });
    const text = lines(10);
    noteTextFacts(text, { lines: LARGE_FILE_LINES + 1, longLineChars: 0 });
    host.value = text;
    fixture.detectChanges();
    expect(fake.models.at(-1)).toMatchObject({ text, language: 'plaintext', large: true });
  });

  it('shows a large text’s first screen at once in a large-file model, appends the rest in later steps, and releases each model before the next', async () => {
    const ed = await start({ value: '{}', readOnly: true, language: 'json' });
    // what the editor was set to when each model arrived: a large one is never copied to the worker
    const optionsAtModel: unknown[] = [];
    const alive: number[] = [];
    const setModel = (ed as unknown as { setModel: (m: unknown) => void }).setModel;
    (ed as unknown as { setModel: (m: unknown) => void }).setModel = (m) => {
      if (m) optionsAtModel.push(ed.updateOptions.mock.calls.at(-1)?.[0]);
      setModel(m);
    };
    const createModel = fake.api.editor.createModel.getMockImplementation()!;
    fake.api.editor.createModel.mockImplementation((text: string, language: string) => {
      if (text) alive.push(fake.models.filter((m) => !m.disposed).length);
      return createModel(text, language);
    });
    const big = shortLines(LARGE_FILE_LINES + 500);
    host.value = big;
    fixture.detectChanges();
    // the first screen in a model the editor treats as a large file, which it stays as it grows
    expect(fake.models).toHaveLength(1);
    const [model] = fake.models;
    expect(model).toMatchObject({
      text: big.split('\n').slice(0, FIRST_SCREEN_LINES).join('\n') + '\n',
      language: 'plaintext',
      large: true,
    });
    expect(ed.model).toBe(model);
    await vi.waitFor(() => expect(model.text).toBe(big));
    expect(fake.models).toHaveLength(1);
    expect(model).toMatchObject({ large: true, disposed: false });
    // in slices that end at line breaks
    expect(model.edits.length).toBeGreaterThan(1);
    const next = shortLines(LARGE_FILE_LINES + 600);
    host.value = next;
    fixture.detectChanges();
    expect(model.disposed).toBe(true);
    await vi.waitFor(() => expect(fake.models[1]).toMatchObject({ text: next, large: true }));
    host.value = '[1]';
    fixture.detectChanges();
    expect(fake.models[1].disposed).toBe(true);
    expect(fake.models[2]).toMatchObject({ language: 'json', text: '[1]' });
    // no model was made while the one before it still lived
    expect(alive).toEqual([0, 0, 0]);
    expect(optionsAtModel.at(0)).toEqual({
      links: false,
      colorDecorators: false,
      unicodeHighlight: { nonBasicASCII: false, invisibleCharacters: false, ambiguousCharacters: false },
    });
    expect(optionsAtModel.at(-1)).toEqual({
      links: true,
      colorDecorators: true,
      unicodeHighlight: { nonBasicASCII: 'inUntrustedWorkspace', invisibleCharacters: true, ambiguousCharacters: true },
    });
    fixture.destroy();
    expect(fake.models[2].disposed).toBe(true);
  });

  it('takes no typing into an editable large text until the whole of it is in, so its first screen never becomes the text', async () => {
    const ed = await start({ value: '{}', readOnly: false, language: 'json' });
    const readOnlyCalls = () => ed.updateOptions.mock.calls.map((c) => c[0]).filter((o) => 'readOnly' in o);
    const big = shortLines(LARGE_FILE_LINES + 500);
    host.value = big;
    fixture.detectChanges();
    expect(fake.models).toHaveLength(1);
    expect(ed.model).toBe(fake.models[0]);
    expect(readOnlyCalls()).toEqual([{ readOnly: true }]);
    await vi.waitFor(() => expect(fake.models[0].text).toBe(big));
    expect(ed.model).toBe(fake.models[0]);
    expect(readOnlyCalls()).toEqual([{ readOnly: true }, { readOnly: false }]);
    expect(host.emitted).toEqual([]);
    // a new value while the first screen shows leaves the editor editable again
    host.value = shortLines(LARGE_FILE_LINES + 600);
    fixture.detectChanges();
    host.value = '[1]';
    fixture.detectChanges();
    expect(readOnlyCalls().at(-1)).toEqual({ readOnly: false });
  });

  it('shows the shown text again as the large-file setting now gives: coloured once it is off, plain once it is back', async () => {
    const ed = await start({ value: '{}', readOnly: true, language: 'json' });
    const setScrollTop = (ed as unknown as { setScrollTop: ReturnType<typeof vi.fn> }).setScrollTop;
    const big = shortLines(LARGE_FILE_LINES + 500);
    host.value = big;
    fixture.detectChanges();
    await vi.waitFor(() => expect(ed.model).toMatchObject({ text: big, language: 'plaintext', large: true }));
    const plain = ed.model as unknown as { disposed: boolean };

    settings.patch('largeFileOptimizations', false);
    fixture.detectChanges();
    expect(plain.disposed).toBe(true);
    // the first piece at once, the rest in later tasks, into a model the editor colours
    expect(ed.model).toMatchObject({ language: 'json', large: false });
    expect((ed.model as unknown as { text: string }).text.length).toBeLessThan(big.length);
    await vi.waitFor(() => expect(ed.model).toMatchObject({ text: big, language: 'json', large: false }));
    expect(ed.updateOptions).toHaveBeenCalledWith(expect.objectContaining({ links: true, colorDecorators: true }));
    // the place in the text is kept
    expect(setScrollTop).toHaveBeenLastCalledWith(42);

    const coloured = ed.model as unknown as { disposed: boolean };
    setScrollTop.mockClear();
    settings.patch('largeFileOptimizations', true);
    fixture.detectChanges();
    await vi.waitFor(() => expect(ed.model).toMatchObject({ text: big, language: 'plaintext', large: true }));
    expect(coloured.disposed).toBe(true);
    expect(setScrollTop).toHaveBeenLastCalledWith(42);
  });

  it('colours a long read-only text: its first screen at once, the rest in small steps, without what reads the whole text in one task', async () => {
    const ed = await start({ value: '{}', readOnly: true, language: 'json' });
    const long = lines(4 * LONG_VIEW_LINES);
    expect(long.length).toBeGreaterThan(4 * LONG_FEED_CHUNK_CHARS);
    host.value = long;
    fixture.detectChanges();
    const whole = {
      stickyScroll: { enabled: false },
      foldingStrategy: 'indentation',
      matchBrackets: 'never',
      occurrencesHighlight: 'off',
      guides: { highlightActiveBracketPair: false, bracketPairs: false, bracketPairsHorizontal: false },
    };
    expect(ed.updateOptions).toHaveBeenCalledWith(whole);
    const model = fake.models.at(-1)!;
    expect(ed.model).toBe(model);
    // coloured as JSON without the JSON worker, and nothing else copies it to a worker
    expect(model).toMatchObject({ language: JSON_VIEW_LANGUAGE, large: false, text: firstLines(long) });
    expect(ed.updateOptions).toHaveBeenCalledWith(expect.objectContaining({ links: false, colorDecorators: false }));
    expect(model.options.bracketPairColorizationOptions.enabled).toBe(false);
    await vi.waitFor(() => expect(model.text).toBe(long));
    expect(Math.max(...model.edits)).toBeLessThanOrEqual(LONG_FEED_CHUNK_CHARS + 40);
    // the page's settings set the model's bracket colours again whenever they change
    model.updateOptions({ bracketColorizationOptions: { enabled: true, independentColorPoolPerBracketType: false } });
    expect(model.options.bracketPairColorizationOptions.enabled).toBe(false);
    // a short text after it has the editor's own options back
    host.value = '[1]';
    fixture.detectChanges();
    expect(ed.updateOptions).toHaveBeenLastCalledWith({
      stickyScroll: { enabled: true },
      foldingStrategy: 'auto',
      matchBrackets: 'always',
      occurrencesHighlight: 'singleFile',
      guides: { highlightActiveBracketPair: true, bracketPairs: false, bracketPairsHorizontal: 'active' },
    });
    expect(ed.model).toMatchObject({ text: '[1]', language: 'json' });
    expect(ed.updateOptions).toHaveBeenCalledWith(expect.objectContaining({ links: true, colorDecorators: true }));
  });

  it('gives a long JSON view the JSON worker and links while the large-file optimisations are off, and takes them again once they are on', async () => {
    const ed = await start({ value: '{}', readOnly: true, language: 'json' });
    const long = lines(2 * LONG_VIEW_LINES);
    host.value = long;
    fixture.detectChanges();
    await vi.waitFor(() => expect(ed.model).toMatchObject({ text: long, language: JSON_VIEW_LANGUAGE }));
    settings.patch('largeFileOptimizations', false);
    fixture.detectChanges();
    await vi.waitFor(() => expect(ed.model).toMatchObject({ text: long, language: 'json' }));
    expect(ed.updateOptions).toHaveBeenLastCalledWith(expect.objectContaining({ links: true, colorDecorators: true }));
    settings.patch('largeFileOptimizations', true);
    fixture.detectChanges();
    await vi.waitFor(() => expect(ed.model).toMatchObject({ text: long, language: JSON_VIEW_LANGUAGE }));
    expect(ed.updateOptions).toHaveBeenCalledWith(expect.objectContaining({ links: false, colorDecorators: false }));
  });

  it('shows a long read-only text it is made with in a task after the editor is made, at the place asked for', async () => {
    vi.useFakeTimers();
    try {
      const long = lines(4 * LONG_VIEW_LINES);
      const ed = await start({ value: long, readOnly: true, language: 'json' });
      expect(ed.options['value']).toBe('');
      expect(fake.models).toHaveLength(0);
      fixture.debugElement.query(By.directive(MonacoEditorComponent)).componentInstance.setScrollTop(300);
      await vi.runAllTimersAsync();
      expect(ed.model).toMatchObject({ text: long, language: JSON_VIEW_LANGUAGE, large: false });
      expect((ed as unknown as { setScrollTop: ReturnType<typeof vi.fn> }).setScrollTop).toHaveBeenLastCalledWith(300);
    } finally {
      vi.useRealTimers();
    }
  });

  it('follows its host’s size, but keeps its layout while a view hides it, and stops following once destroyed', async () => {
    const observers: { target?: Element; report: (width: number, height: number) => void; disconnected: boolean }[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        private readonly watched: (typeof observers)[number];
        constructor(callback: ResizeObserverCallback) {
          this.watched = {
            report: (width, height) =>
              callback([{ contentRect: { width, height } } as ResizeObserverEntry], this as unknown as ResizeObserver),
            disconnected: false,
          };
          observers.push(this.watched);
        }
        observe(target: Element) {
          this.watched.target = target;
        }
        disconnect() {
          this.watched.disconnected = true;
        }
      },
    );
    try {
      const ed = await start({ readOnly: true });
      const layout = (ed as unknown as { layout: ReturnType<typeof vi.fn> }).layout;
      expect(observers).toHaveLength(1);
      const [observer] = observers;
      expect(observer.target?.classList.contains('me-host')).toBe(true);
      observer.report(640, 300);
      expect(layout).toHaveBeenLastCalledWith({ width: 640, height: 300 });
      layout.mockClear();
      // hidden: a long text would wrap every line again at no width, and again when shown
      observer.report(0, 0);
      observer.report(640, 0);
      expect(layout).not.toHaveBeenCalled();
      observer.report(800, 300);
      expect(layout).toHaveBeenLastCalledWith({ width: 800, height: 300 });
      host.shown = false;
      fixture.detectChanges();
      expect(observer.disconnected).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('creates no editor once destroyed before the loader resolved', async () => {
    fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    fixture.componentInstance.shown = false;
    fixture.detectChanges();
    await loadMonaco();
    await fixture.whenStable();
    expect(fake.api.editor.create).not.toHaveBeenCalled();
  });
});

describe('loadMonaco', () => {
  beforeEach(() => resetMonacoLoader());
  afterEach(() => resetMonacoLoader());

  it('adds the loader script once for every caller', () => {
    const append = vi.spyOn(document.head, 'appendChild').mockImplementation((node) => node);
    try {
      const a = loadMonaco();
      const b = loadMonaco();
      expect(a).toBe(b);
      const scripts = append.mock.calls.map((c) => c[0] as HTMLScriptElement).filter((n) => n.tagName === 'SCRIPT');
      expect(scripts.map((s) => s.getAttribute('src'))).toEqual(['assets/monaco/vs/loader.js']);
    } finally {
      append.mockRestore();
    }
  });
});
