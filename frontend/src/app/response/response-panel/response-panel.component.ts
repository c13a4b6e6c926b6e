import {
  ChangeDetectionStrategy,
  Component,
  OnDestroy,
  computed,
  effect,
  inject,
  input,
  output,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { DomSanitizer, SafeHtml } from '@angular/platform-browser';
import { ProxyResponse, RESPONSE_VIEWS, ResponseView } from '../../core/models';
import { TAB_RESPONSE_BODY_LIMIT } from '../../core/tab-storage.service';
import { WINDOW } from '../../core/tokens';
import { MonacoEditorComponent } from '../../shared/code-editor/monaco-editor.component';
import {
  BodyLanguage,
  FormatResult,
  HTML_PREVIEW_LIMIT,
  ParsedJson,
  PRETTY_PRINT_LIMIT,
  bodyDisplayPath,
  bodyLanguageOf,
  contentTypeOf,
  copyTextOf,
  formatBody,
  formatResponseSize,
  parseJsonBody,
  prettyJson,
  previewRows,
  responseStatusClass,
} from '../body-format';
import { BodyFormatter } from '../body-formatter';
import { DiffViewerComponent } from '../diff-viewer/diff-viewer.component';
import { HistoryPanelComponent } from '../history-panel/history-panel.component';
import { PreviewTableComponent } from '../preview-table/preview-table.component';

export const COPY_CONFIRMATION_MS = 2000;
export const CUT_FOR_STORAGE_TITLE = `Body cut: a tab keeps at most ${TAB_RESPONSE_BODY_LIMIT.toLocaleString('en-US')} characters across a restart`;

/** What the formatting worker made of one response in one mode. */
interface OffThreadText {
  readonly response: ProxyResponse;
  readonly pretty: boolean;
  readonly language: BodyLanguage;
  readonly text: string;
  /** Only the first screen, ahead of the whole text. */
  readonly partial: boolean;
}

/** The text the body view shows, and what it is. */
interface ShownText {
  readonly language: BodyLanguage;
  readonly text: string;
  /** The text is indented as pretty printing indents it. */
  readonly pretty: boolean;
  /** The text will be replaced by the one the worker is making. */
  readonly formatting: boolean;
}

/** The Preview view's body, when it is no HTML page: parsed, and its rows when it is a table. */
interface PreviewContent {
  readonly parsed: ParsedJson | null;
  readonly rows: unknown[];
  readonly keys: string[];
}

/** The views in their order; a module binding, so the field below needs no import at construction. */
const RESPONSE_TABS = RESPONSE_VIEWS;

@Component({
  selector: 'app-response-panel',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MonacoEditorComponent, DiffViewerComponent, HistoryPanelComponent, PreviewTableComponent],
  templateUrl: './response-panel.component.html',
  styleUrl: './response-panel.component.css',
})
export class ResponsePanelComponent implements OnDestroy {
  readonly response = input<ProxyResponse | null>(null);
  readonly loading = input(false);
  readonly downloading = input(false);
  readonly diffA = input<ProxyResponse | null>(null);
  readonly diffB = input<ProxyResponse | null>(null);
  readonly requestId = input('');
  /** The tab shown; the History view opens its entries in it. */
  readonly tabId = input('');
  /** The tab's last response was not kept past the page that received it. */
  readonly notKept = input(false);
  /** Why the last download saved nothing; empty when nothing is to be said. */
  readonly downloadNotice = input('');

  readonly clear = output<void>();
  readonly downloadRequested = output<void>();

  private readonly sanitizer = inject(DomSanitizer);
  private readonly win = inject(WINDOW);
  private readonly formatter = inject(BodyFormatter);

  protected readonly tabs = RESPONSE_TABS;
  /** The editor reads it when it stores a tab and sets it when it shows one. */
  readonly responseTab = signal<ResponseView>('body');
  protected readonly prettyPrint = signal(true);
  protected readonly copySuccess = signal(false);
  private copyToastTimeout?: ReturnType<typeof setTimeout>;

  private readonly responseMonaco = viewChild(MonacoEditorComponent);

  private readonly body = computed(() => this.response()?.body ?? '');
  /** Small bodies are parsed and formatted here at once; larger ones on the formatting worker. */
  private readonly inline = computed(() => bodyDisplayPath(this.body().length) === 'inline');
  /**
   * Parsed once per response. For a small body it serves the language, the formatting, the
   * preview and the copy; a large one only for the Preview view, while it is open.
   */
  private readonly parsed = computed(() => parseJsonBody(this.response()?.body));
  /**
   * The worker's text for a large body. Until the first arrives the body shows raw; the text of
   * the other mode stays shown until the next arrives.
   */
  private readonly offThread = signal<OffThreadText | null>(null);
  private readonly current = computed(() => {
    const made = this.offThread();
    return made && made.response === this.response() ? made : null;
  });
  protected readonly contentType = computed(() => contentTypeOf(this.response()?.headers));
  private readonly shown = computed<ShownText>(() => {
    const body = this.body();
    if (this.inline()) {
      const language = bodyLanguageOf(body, this.contentType(), this.parsed());
      const pretty = this.prettyPrint();
      return { language, text: formatBody(body, language, pretty, this.parsed()), pretty, formatting: false };
    }
    const made = this.current();
    if (!made) return { language: 'plaintext', text: body, pretty: false, formatting: true };
    // a JSON body past the limit is made one item per line in both modes
    const pretty = made.pretty && !(made.language === 'json' && body.length > PRETTY_PRINT_LIMIT);
    return { language: made.language, text: made.text, pretty, formatting: made.partial || made.pretty !== this.prettyPrint() };
  });
  protected readonly bodyLanguage = computed(() => this.shown().language);
  protected readonly bodyText = computed(() => this.shown().text);
  /** The shown text is pretty printed; the Pretty print button says so, whatever was last asked for. */
  protected readonly shownPretty = computed(() => this.shown().pretty);
  /** The shown text is not yet the one asked for: the raw body, a first screen, or the other mode's text. */
  protected readonly formatting = computed(() => this.shown().formatting);
  protected readonly canPrettyPrint = computed(() => this.bodyLanguage() === 'json' || this.bodyLanguage() === 'xml');
  /** A JSON body too large to be indented: pretty printing cannot be turned on. */
  protected readonly tooLargeToIndent = computed<boolean>(() => this.bodyLanguage() === 'json' && this.body().length > PRETTY_PRINT_LIMIT);
  protected readonly statusClass = computed(() => responseStatusClass(this.response()?.statusCode));
  protected readonly formattedSize = computed(() => formatResponseSize(this.response()?.sizeBytes));
  protected readonly bodyTruncated = computed(() => this.response()?.bodyTruncated === true || this.response()?.bodyCutForStorage === true);
  /** Why the body is cut: a restored tab's cut is the one that shows, whatever the service cut before. */
  protected readonly sizeTitle = computed(() => {
    const response = this.response();
    if (response?.bodyCutForStorage === true) return CUT_FOR_STORAGE_TITLE;
    return response?.bodyTruncated === true ? 'Body truncated to the display size limit' : 'Size';
  });
  protected readonly headerPairs = computed(() =>
    Object.entries(this.response()?.headers ?? {}).map(([key, value]) => ({ key, value: String(value) })),
  );
  protected readonly isHtml = computed(() => this.contentType().includes('text/html'));
  /** The response whose large HTML body the user chose to render anyway. */
  private readonly renderAnywayFor = signal<ProxyResponse | null>(null);
  protected readonly htmlHeld = computed(
    () => this.isHtml() && this.body().length > HTML_PREVIEW_LIMIT && this.renderAnywayFor() !== this.response(),
  );
  protected readonly htmlSize = computed(() => formatResponseSize(this.body().length));
  /** Only ever bound to a frame's srcdoc under a sandbox without scripts. */
  protected readonly safeHtml = computed<SafeHtml>(() =>
    this.sanitizer.bypassSecurityTrustHtml(this.isHtml() ? (this.response()?.body ?? '') : ''),
  );
  /**
   * The body parsed for the Preview view, only while it is open: a large body is parsed for it
   * alone, and its parsed form takes many times the memory of its text. Signals set by effects,
   * not computed ones, which would keep their last value after the view closes.
   */
  protected readonly preview = signal<PreviewContent | null>(null);
  /** The Preview view's text of a body that is no table. */
  protected readonly previewText = signal('');

  constructor() {
    effect(() => {
      const response = this.response();
      const open = !!response && this.responseTab() === 'preview' && !this.isHtml();
      const parsed = !open ? null : this.inline() ? this.parsed() : parseJsonBody(response.body);
      const rows = previewRows(parsed);
      const first = rows[0];
      const keys = first !== null && typeof first === 'object' ? Object.keys(first) : [];
      untracked(() => this.preview.set(open ? { parsed, rows, keys } : null));
    });
    effect(() => {
      const response = this.response();
      const content = this.preview();
      const made = this.current();
      let text = '';
      if (response && content && content.rows.length === 0) {
        if (made?.pretty && !made.partial && made.language === 'json' && this.body().length <= PRETTY_PRINT_LIMIT) text = made.text;
        else text = content.parsed ? prettyJson(content.parsed.value) : (response.body ?? '');
      }
      untracked(() => this.previewText.set(text));
    });
    effect(() => {
      const response = this.response();
      const pretty = this.prettyPrint();
      const contentType = this.contentType();
      if (!response || this.inline()) {
        // nothing of a large body outlives it
        untracked(() => this.offThread.set(null));
        return;
      }
      const mode = pretty ? 'pretty' : 'compact';
      const show = (made: FormatResult, partial = false) =>
        untracked(() => {
          if (this.response() !== response || this.prettyPrint() !== pretty) return;
          this.offThread.set({ response, pretty, language: made.language, text: made.text, partial });
        });
      // made on the way in: shown in this check, so nothing shows before it
      const ready = untracked(() => this.formatter.formatted(response.body, contentType, mode));
      if (ready) {
        show(ready);
        return;
      }
      // a large body's first screen, where the worker has it ahead of the whole text
      untracked(() => this.formatter.format(response.body, contentType, mode, (first) => show(first, true))).then((made) => show(made));
    });
  }

  getScrollTop(): number {
    return this.responseMonaco()?.getScrollTop() ?? 0;
  }

  setScrollTop(position: number): void {
    this.responseMonaco()?.setScrollTop(position);
  }

  protected selectTab(view: ResponseView): void {
    this.responseTab.set(view);
  }

  protected renderHtmlAnyway(): void {
    this.renderAnywayFor.set(this.response());
  }

  protected togglePrettyPrint(): void {
    this.prettyPrint.update((on) => !on);
  }

  protected async copy(): Promise<void> {
    const response = this.response();
    if (!response) return;
    const body = response.body ?? '';
    const text = this.inline() ? copyTextOf(body, this.parsed()) : (await this.formatter.format(body, this.contentType(), 'copy')).text;
    try {
      await this.win.navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    this.copySuccess.set(true);
    clearTimeout(this.copyToastTimeout);
    this.copyToastTimeout = setTimeout(() => this.copySuccess.set(false), COPY_CONFIRMATION_MS);
  }

  ngOnDestroy(): void {
    clearTimeout(this.copyToastTimeout);
  }
}
