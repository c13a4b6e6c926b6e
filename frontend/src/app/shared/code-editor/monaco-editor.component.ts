import {
  AfterViewInit,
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
import { MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH, MonacoApi, loadMonaco, settleEditorStyles } from './monaco-loader';

export const LONG_LINE_TOKENIZATION_LIMIT = 100000;

function themeName(dark: boolean): string {
  return dark ? 'ql-dark' : 'ql-light';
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
  private largeFiles: boolean | null = null;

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
    if (changes['value']) {
      const next = this.value() ?? '';
      if (editor.getValue() !== next) {
        this.ignoreChange = true;
        try {
          editor.setValue(next);
        } finally {
          this.ignoreChange = false;
        }
      }
    }
    if (changes['language']) {
      const model = editor.getModel();
      if (model) monaco.editor.setModelLanguage(model, this.language());
    }
    if (changes['readOnly']) editor.updateOptions({ readOnly: this.readOnly() });
    if (changes['folding']) {
      editor.updateOptions({ folding: this.folding(), showFoldingControls: this.folding() ? 'always' : 'mouseover' });
    }
  }

  ngOnDestroy(): void {
    this.destroyed = true;
    this.editor?.dispose();
    this.editor = null;
  }

  getScrollTop(): number {
    return this.editor?.getScrollTop() ?? 0;
  }

  setScrollTop(top: number): void {
    this.editor?.setScrollTop(top);
  }

  private create(monaco: MonacoApi): void {
    const settings = this.settingsService.settings();
    const large = settings.largeFileOptimizations !== false;
    this.largeFiles = large;
    const options: Monaco.editor.IStandaloneEditorConstructionOptions = {
      value: this.value() ?? '',
      language: this.language(),
      theme: themeName(this.settingsService.isDark()),
      readOnly: this.readOnly(),
      automaticLayout: true,
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      fontSize: 13,
      fontFamily: "'JetBrains Mono', monospace",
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
    settleEditorStyles();
    if (!this.readOnly()) {
      editor.onDidChangeModelContent(() => {
        if (this.ignoreChange) return;
        const text = editor.getValue();
        this.zone.run(() => this.valueChange.emit(text));
      });
    }
  }

  private applyLargeFiles(large: boolean): void {
    const editor = this.editor;
    const monaco = this.monaco;
    if (!editor || !monaco || this.largeFiles === large) return;
    this.largeFiles = large;
    editor.updateOptions(largeFileOptions(large));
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
