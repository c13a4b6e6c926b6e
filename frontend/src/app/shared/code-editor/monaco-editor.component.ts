import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  NgZone,
  OnChanges,
  OnDestroy,
  SimpleChanges,
  effect,
  inject,
  input,
  output,
  untracked,
  viewChild,
} from '@angular/core';
import type * as Monaco from 'monaco-editor';
import { SettingsService } from '../../core/settings.service';
import { JSON_VIEW_LANGUAGE } from './json-tokens';
import { EDITOR_FONT, MonacoApi, createLargeModel, loadMonaco, settleEditorStyles } from './monaco-loader';
import {
  FEED_CHUNK_CHARS,
  FEED_FIRST_CHARS,
  MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH,
  FEED_FIRST_SLICE_CHARS,
  FEED_MIN_SLICE_CHARS,
  FEED_STEP_MS,
  TextSlices,
  charsInLinesLongerThan,
  LONG_FEED_CHUNK_CHARS,
  LONG_VIEW_CHARS,
  LONG_VIEW_LINES,
  firstScreen,
  LARGE_FILE_CHARS,
  LARGE_FILE_LINES,
  isLargeFile,
} from './text-feed';
import { TextFacts, takeTextFacts } from './text-facts';

export const LONG_LINE_TOKENIZATION_LIMIT = 100000;

function themeName(dark: boolean): string {
  return dark ? 'ql-dark' : 'ql-light';
}

/**
 * Link detection, colour decorators and the whole-text unicode highlighting copy the model line by
 * line to the editor's worker, one main-thread task that grows with the line count; a large file
 * goes without.
 */
export function largeTextOptions(large: boolean): Monaco.editor.IEditorOptions {
  return {
    links: !large,
    colorDecorators: !large,
    unicodeHighlight: large
      ? { nonBasicASCII: false, invisibleCharacters: false, ambiguousCharacters: false }
      : { nonBasicASCII: 'inUntrustedWorkspace', invisibleCharacters: true, ambiguousCharacters: true },
  };
}

/**
 * A long read-only text keeps its colours and folds, without what costs a main-thread task over
 * all of its lines: sticky scroll reads the language worker's outline of the whole text, the JSON
 * worker's fold ranges come back in one message that is checked on the page, the bracket matching
 * a moved cursor asks for parses every bracket pair first, and a word's occurrences are looked for
 * in the whole text.
 */
export function longViewOptions(long: boolean): Monaco.editor.IEditorOptions {
  return {
    stickyScroll: { enabled: !long },
    matchBrackets: long ? 'never' : 'always',
    occurrencesHighlight: long ? 'off' : 'singleFile',
    foldingStrategy: long ? 'indentation' : 'auto',
    guides: { highlightActiveBracketPair: !long, bracketPairs: false, bracketPairsHorizontal: long ? false : 'active' },
  };
}

/**
 * Bracket pairs are parsed whole in one task, the first time a frame asks for their colours. The
 * option is the model's, and every change of the page's editor settings sets it again on every
 * model, so it is turned off again each time.
 */
function keepBracketColoursOff(model: Monaco.editor.ITextModel): void {
  const off = () => {
    if (model.getOptions().bracketPairColorizationOptions.enabled) {
      model.updateOptions({ bracketColorizationOptions: { enabled: false, independentColorPoolPerBracketType: false } });
    }
  };
  off();
  model.onDidChangeOptions(off);
}

/** The options that follow the large-file setting. */
export function largeFileOptions(largeFileOptimizations: boolean): Monaco.editor.IEditorOptions & Monaco.editor.IGlobalEditorOptions {
  return {
    largeFileOptimizations,
    maxTokenizationLineLength: largeFileOptimizations ? MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH : LONG_LINE_TOKENIZATION_LIMIT,
  };
}

@Component({
  selector: 'app-monaco-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: '<div #host class="me-host"></div>',
  styles: [':host { display: block; height: 100%; min-height: 0; position: relative; }', '.me-host { position: absolute; inset: 0; }'],
})
export class MonacoEditorComponent implements AfterViewInit, OnChanges, OnDestroy {
  private readonly zone = inject(NgZone);
  private readonly settingsService = inject(SettingsService);

  readonly value = input<string>('');
  readonly language = input<string>('json');
  readonly readOnly = input<boolean>(false);
  readonly folding = input<boolean>(false);
  readonly valueChange = output<string>();

  private readonly hostRef = viewChild.required<ElementRef<HTMLElement>>('host');
  private monaco: MonacoApi | null = null;
  private editor: Monaco.editor.IStandaloneCodeEditor | null = null;
  private ignoreChange = false;
  private destroyed = false;
  /** A scroll position asked for before the editor existed; applied once it does. */
  private pendingScrollTop: number | null = null;
  private largeFiles: boolean | null = null;
  /** The text last handed to the editor, so a new value is compared without reading a large model back. */
  private shown = '';
  /** A model made here for a large text; the editor disposes only the one it made itself. */
  private ownModel: Monaco.editor.ITextModel | null = null;
  /** What the worker that made the shown text read of it, so it is not read again here; null when nothing came with it. */
  private shownFacts: TextFacts | null = null;
  /** Whether the shown text is a large file, which the editor neither colours nor hands to its language workers. */
  private shownIsLarge = false;
  /** Whether the shown text is long and read-only: coloured, without the options that cost a task over all its lines. */
  private shownIsLong = false;
  /** Whether the editor's options are those of a spared text. */
  private optionsSpare = false;
  /** An editable text's first screen is shown read-only until its whole model is in. */
  private holdingEdits = false;
  private feedTimer?: ReturnType<typeof setTimeout>;
  private feedFrame?: number;
  private sizeObserver?: ResizeObserver;

  constructor() {
    effect(() => {
      const dark = this.settingsService.isDark();
      if (!this.monaco || !this.editor) return;
      this.monaco.editor.setTheme(themeName(dark));
      settleEditorStyles();
    });
    effect(() => {
      const large = this.settingsService.settings().largeFileOptimizations !== false;
      untracked(() => this.applyLargeFiles(large));
    });
  }

  ngAfterViewInit(): void {
    loadMonaco().then((monaco) => {
      if (this.destroyed) return;
      this.monaco = monaco;
      this.create(monaco);
    });
  }

  ngOnChanges(changes: SimpleChanges): void {
    const editor = this.editor;
    const monaco = this.monaco;
    if (!editor || !monaco) return;
    // Options first: changing them on the old text is cheap, on a large new one it lays out every line again.
    if (changes['readOnly']) editor.updateOptions({ readOnly: this.readOnly() || this.holdingEdits });
    if (changes['folding']) {
      editor.updateOptions({ folding: this.folding(), showFoldingControls: this.folding() ? 'always' : 'mouseover' });
    }
    const next = this.value() ?? '';
    if (changes['value'] && next !== this.shown) {
      this.show(editor, monaco, next);
    } else if (changes['language']) {
      const model = editor.getModel();
      if (model) monaco.editor.setModelLanguage(model, this.modelLanguage());
    }
  }

  ngOnDestroy(): void {
    this.destroyed = true;
    this.stopFeed();
    this.sizeObserver?.disconnect();
    this.editor?.dispose();
    this.editor = null;
    this.ownModel?.dispose();
    this.ownModel = null;
  }

  getScrollTop(): number {
    return this.editor?.getScrollTop() ?? this.pendingScrollTop ?? 0;
  }

  setScrollTop(top: number): void {
    if (this.editor) this.editor.setScrollTop(top);
    // while the text is still arriving the position may lie past its end; it is set again at the end
    if (!this.editor || this.feeding()) this.pendingScrollTop = top;
  }

  /**
   * Shows a new text. The editor decides whether a model is a large file when it makes it, and
   * then leaves it untokenised, so a large text gets a model of its own, built in later tasks after
   * its first screen; so does a long read-only one, in its own language. Any other long text starts
   * with its first piece and the rest follows in later tasks, so no single task lays out all of its
   * lines.
   */
  private show(editor: Monaco.editor.IStandaloneCodeEditor, monaco: MonacoApi, text: string): void {
    this.stopFeed();
    this.holdEdits(editor, false);
    if (text !== this.shown || !this.shownFacts) this.shownFacts = takeTextFacts(text);
    this.shown = text;
    const wasLong = this.shownIsLong;
    this.shownIsLarge = this.isLarge(text);
    this.shownIsLong = !this.shownIsLarge && this.readOnly() && this.past(text, LONG_VIEW_CHARS, LONG_VIEW_LINES);
    // before the model changes, so the new one is never copied to the worker
    if (this.spared() !== this.optionsSpare) {
      this.optionsSpare = this.spared();
      editor.updateOptions(largeTextOptions(this.optionsSpare));
    }
    if (this.shownIsLong !== wasLong) editor.updateOptions(longViewOptions(this.shownIsLong));
    if (this.shownIsLarge) {
      this.showLarge(editor, monaco, text);
      return;
    }
    // an editable text goes in whole, so typing never meets a half-loaded model; a long one from
    // its first screen, as the editor lays out each appended line and then follows its edits
    const first = !this.readOnly() ? text : this.shownIsLong ? firstScreen(text) : text.slice(0, FEED_FIRST_CHARS);
    const maxSlice = this.shownIsLong ? LONG_FEED_CHUNK_CHARS : FEED_CHUNK_CHARS;
    if (this.ownModel || this.shownIsLong) {
      this.setOwnModel(editor, null);
      const model = monaco.editor.createModel(first, this.modelLanguage());
      if (this.shownIsLong) keepBracketColoursOff(model);
      this.setOwnModel(editor, model);
      this.feed(editor, monaco, new TextSlices(text, first.length), maxSlice);
      return;
    }
    const model = editor.getModel();
    this.ignoreChange = true;
    try {
      if (model && model.getLanguageId() !== this.language()) monaco.editor.setModelLanguage(model, this.language());
      editor.setValue(first);
    } finally {
      this.ignoreChange = false;
    }
    this.feed(editor, monaco, new TextSlices(text, first.length), maxSlice);
  }

  /**
   * A large text's first screen at once, in a model the editor treats as a large file (it is made
   * one whatever its length, and stays one as it grows), and the rest appended to it as for any
   * long text; until it is whole, nothing typed goes in.
   */
  private showLarge(editor: Monaco.editor.IStandaloneCodeEditor, monaco: MonacoApi, text: string): void {
    const head = firstScreen(text);
    // the previous text's model goes before the next is made
    this.setOwnModel(editor, null);
    this.setOwnModel(editor, createLargeModel(monaco, head));
    if (head.length === text.length) return;
    // What is typed into the first screen would become the whole body: nothing is, until the rest is in.
    this.holdEdits(editor, true);
    this.feed(editor, monaco, new TextSlices(text, head.length), FEED_CHUNK_CHARS, () => this.holdEdits(editor, false));
  }

  /** Makes the editor read-only while held; the input's own setting is back once released. */
  private holdEdits(editor: Monaco.editor.IStandaloneCodeEditor, hold: boolean): void {
    if (this.holdingEdits === hold) return;
    this.holdingEdits = hold;
    if (!this.readOnly()) editor.updateOptions({ readOnly: hold });
  }

  /**
   * Runs the first of a text's steps in a task of its own, outside the change detection that
   * brought the text; after the next frame when `afterPaint`, so that frame paints what is shown.
   */
  private startSteps(step: () => void, afterPaint: boolean): void {
    this.zone.runOutsideAngular(() => {
      if (!afterPaint || typeof requestAnimationFrame !== 'function') {
        this.feedTimer = setTimeout(step, 0);
        return;
      }
      this.feedFrame = requestAnimationFrame(() => {
        this.feedFrame = undefined;
        this.feedTimer = setTimeout(step, 0);
      });
    });
  }

  /**
   * Replaces the model made here, releasing the one before; none leaves the editor without a
   * model until the next one is set.
   */
  private setOwnModel(editor: Monaco.editor.IStandaloneCodeEditor, model: Monaco.editor.ITextModel | null): void {
    const previous = this.ownModel;
    this.ownModel = model;
    if (model || previous) {
      this.ignoreChange = true;
      try {
        editor.setModel(model);
      } finally {
        this.ignoreChange = false;
      }
    }
    previous?.dispose();
  }

  /**
   * Past the editor's own limits while the large-file optimisations are on; nothing is large while
   * they are off. So is a long read-only text with more than a step's worth in lines the editor
   * does not colour for their length (a raw body on one line): wrapping a line lays it out whole,
   * in one task, again with each piece added to it.
   */
  private isLarge(text: string): boolean {
    if (this.largeFiles === false) return false;
    if (this.past(text, LARGE_FILE_CHARS, LARGE_FILE_LINES)) return true;
    if (!this.readOnly() || !this.past(text, LONG_VIEW_CHARS, LONG_VIEW_LINES)) return false;
    const longLineChars = this.shownFacts?.longLineChars ?? charsInLinesLongerThan(text, MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH);
    return longLineChars > LONG_FEED_CHUNK_CHARS;
  }

  /** Whether the shown text is past these limits, by the facts that came with it where they did, else by reading it. */
  private past(text: string, chars: number, lines: number): boolean {
    const facts = this.shownFacts;
    return facts ? text.length > chars || facts.lines > lines : isLargeFile(text, chars, lines);
  }

  /**
   * Whether the shown text goes without what copies it whole to the editor's workers: a large
   * file, and a long read-only text while the large-file optimisations are on (their copies and a
   * JSON syntax tree of a 1 MB body cost the page more than its view).
   */
  private spared(): boolean {
    return this.shownIsLarge || (this.shownIsLong && this.largeFiles !== false);
  }

  /**
   * Plain text for a large file: the editor leaves it uncoloured either way, and a JSON model
   * would be copied whole to the JSON worker to be checked. A spared JSON text is coloured as
   * JSON without that worker.
   */
  private modelLanguage(): string {
    if (this.shownIsLarge) return 'plaintext';
    const language = this.language();
    return this.spared() && language === 'json' ? JSON_VIEW_LANGUAGE : language;
  }

  /**
   * Appends the rest of the text at the model's end, in steps of about FEED_STEP_MS, each after
   * the frame that follows the one before: a slice's size follows the pace the editor took the
   * last one at, so a step holds the page about as long whatever the text's lines are like.
   */
  private feed(
    editor: Monaco.editor.IStandaloneCodeEditor,
    monaco: MonacoApi,
    slices: TextSlices,
    maxSlice: number,
    whole?: () => void,
  ): void {
    if (slices.done) {
      whole?.();
      return;
    }
    let size = Math.min(FEED_FIRST_SLICE_CHARS, maxSlice);
    const step = () => {
      this.feedTimer = undefined;
      const model = editor.getModel();
      if (this.destroyed || !model) return;
      const started = performance.now();
      this.ignoreChange = true;
      try {
        do {
          const from = performance.now();
          const slice = slices.next(size);
          const line = model.getLineCount();
          const column = model.getLineMaxColumn(line);
          model.applyEdits([{ range: new monaco.Range(line, column, line, column), text: slice }]);
          // half a step's worth at the pace just seen, at most twice the last
          const pace = slice.length / Math.max(performance.now() - from, 0.25);
          size = Math.max(FEED_MIN_SLICE_CHARS, Math.min(maxSlice, 2 * size, Math.round((pace * FEED_STEP_MS) / 2)));
        } while (!slices.done && performance.now() - started < FEED_STEP_MS);
      } finally {
        this.ignoreChange = false;
      }
      if (!slices.done) {
        this.startSteps(step, true);
        return;
      }
      if (this.pendingScrollTop !== null) {
        editor.setScrollTop(this.pendingScrollTop);
        this.pendingScrollTop = null;
      }
      whole?.();
    };
    // a long view's first step after the frame that paints its first screen
    this.startSteps(step, this.shownIsLong || this.shownIsLarge);
  }

  /** Whether more of the shown text is still to come. */
  private feeding(): boolean {
    return this.feedTimer !== undefined || this.feedFrame !== undefined;
  }

  private stopFeed(): void {
    clearTimeout(this.feedTimer);
    this.feedTimer = undefined;
    if (this.feedFrame !== undefined) cancelAnimationFrame(this.feedFrame);
    this.feedFrame = undefined;
  }

  private create(monaco: MonacoApi): void {
    const settings = this.settingsService.settings();
    const large = settings.largeFileOptimizations !== false;
    this.largeFiles = large;
    const value = this.value() ?? '';
    // a long text goes in once the editor is there, the way a new value does
    const long = value.length > FEED_FIRST_CHARS;
    this.shown = long ? '' : value;
    const options: Monaco.editor.IStandaloneEditorConstructionOptions = {
      value: this.shown,
      language: this.language(),
      theme: themeName(this.settingsService.isDark()),
      readOnly: this.readOnly(),
      // laid out by followSize
      automaticLayout: false,
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      ...EDITOR_FONT,
      lineNumbers: 'off',
      folding: this.folding(),
      showFoldingControls: this.folding() ? 'always' : 'mouseover',
      wordWrap: 'on',
      renderLineHighlight: 'none',
      overviewRulerLanes: 0,
      padding: { top: 8, bottom: 8 },
      largeFileOptimizations: large,
    };
    if (!large) options.maxTokenizationLineLength = LONG_LINE_TOKENIZATION_LIMIT;
    // The editor's many listeners stay outside change detection; only its emissions re-enter it.
    const editor = this.zone.runOutsideAngular(() => monaco.editor.create(this.hostRef().nativeElement, options));
    this.editor = editor;
    this.followSize(editor);
    settleEditorStyles();
    if (value.length > LONG_VIEW_CHARS) {
      // in a task after the editor's making, which is long enough on its own
      this.zone.runOutsideAngular(
        () =>
          (this.feedTimer = setTimeout(() => {
            this.feedTimer = undefined;
            if (!this.destroyed) this.show(editor, monaco, this.value() ?? '');
          }, 0)),
      );
    } else if (long) this.show(editor, monaco, value);
    if (this.pendingScrollTop !== null) {
      editor.setScrollTop(this.pendingScrollTop);
      if (!this.feeding()) this.pendingScrollTop = null;
    }
    if (!this.readOnly()) {
      editor.onDidChangeModelContent(() => {
        if (this.ignoreChange) return;
        const text = editor.getValue();
        this.shown = text;
        this.zone.run(() => this.valueChange.emit(text));
      });
    }
  }

  /**
   * Lays the editor out at its host's size, but not at no size while a view hides it: a new width
   * wraps every line again, in one task that grows with the line count, and once more on showing.
   */
  private followSize(editor: Monaco.editor.IStandaloneCodeEditor): void {
    if (typeof ResizeObserver === 'undefined') return;
    this.sizeObserver = this.zone.runOutsideAngular(
      () =>
        new ResizeObserver((entries) => {
          const { width, height } = entries[entries.length - 1].contentRect;
          if (width > 0 && height > 0) editor.layout({ width, height });
        }),
    );
    this.sizeObserver.observe(this.hostRef().nativeElement);
  }

  private applyLargeFiles(large: boolean): void {
    const editor = this.editor;
    const monaco = this.monaco;
    if (!editor || !monaco || this.largeFiles === large) return;
    this.largeFiles = large;
    editor.updateOptions(largeFileOptions(large));
    // A text shown plain for its size, or coloured only because the optimisations were off, and a
    // long one, spared or not, goes in again as the setting now shows it, at the same place.
    if (this.isLarge(this.shown) !== this.shownIsLarge || this.shownIsLong) {
      const top = editor.getScrollTop();
      this.show(editor, monaco, this.shown);
      this.setScrollTop(top);
      return;
    }
    const model = editor.getModel();
    if (!model) return;
    // Setting the same language again is ignored, so the text is tokenised anew by going
    // through plain text and back.
    const language = model.getLanguageId();
    if (language === 'plaintext') return;
    monaco.editor.setModelLanguage(model, 'plaintext');
    monaco.editor.setModelLanguage(model, language);
  }
}
