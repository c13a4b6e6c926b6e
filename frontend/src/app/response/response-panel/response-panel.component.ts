import { Component, OnDestroy, computed, inject, input, output, signal, viewChild } from '@angular/core';
import { DomSanitizer, SafeHtml } from '@angular/platform-browser';
import { HistoryEntry, ProxyResponse, RESPONSE_VIEWS, ResponseView } from '../../core/models';
import { WINDOW } from '../../core/tokens';
import { MonacoEditorComponent } from '../../shared/code-editor/monaco-editor.component';
import {
  bodyLanguageOf,
  contentTypeOf,
  copyTextOf,
  formatBody,
  formatResponseSize,
  parseJsonBody,
  prettyJson,
  previewCell,
  previewRows,
  responseStatusClass,
} from '../body-format';
import { DiffViewerComponent } from '../diff-viewer/diff-viewer.component';
import { HistoryPanelComponent } from '../history-panel/history-panel.component';

export const COPY_CONFIRMATION_MS = 2000;

/** The views in their order; a module binding, so the field below needs no import at construction. */
const RESPONSE_TABS = RESPONSE_VIEWS;

@Component({
  selector: 'app-response-panel',
  imports: [MonacoEditorComponent, DiffViewerComponent, HistoryPanelComponent],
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

  readonly clear = output<void>();
  readonly downloadRequested = output<void>();
  readonly historyLoad = output<HistoryEntry>();

  private readonly sanitizer = inject(DomSanitizer);
  private readonly win = inject(WINDOW);

  protected readonly tabs = RESPONSE_TABS;
  /** The editor reads it when it stores a tab and sets it when it shows one. */
  readonly responseTab = signal<ResponseView>('body');
  protected readonly prettyPrint = signal(true);
  protected readonly copySuccess = signal(false);
  private copyToastTimeout?: ReturnType<typeof setTimeout>;

  private readonly responseMonaco = viewChild(MonacoEditorComponent);

  /** Parsed once per response; language, formatting, preview and copy all read it. */
  private readonly parsed = computed(() => parseJsonBody(this.response()?.body));
  protected readonly contentType = computed(() => contentTypeOf(this.response()?.headers));
  protected readonly bodyLanguage = computed(() => bodyLanguageOf(this.response()?.body ?? '', this.contentType(), this.parsed()));
  protected readonly bodyText = computed(() =>
    formatBody(this.response()?.body ?? '', this.bodyLanguage(), this.prettyPrint(), this.parsed()),
  );
  protected readonly canPrettyPrint = computed(() => this.bodyLanguage() === 'json' || this.bodyLanguage() === 'xml');
  protected readonly statusClass = computed(() => responseStatusClass(this.response()?.statusCode));
  protected readonly formattedSize = computed(() => formatResponseSize(this.response()?.sizeBytes));
  protected readonly bodyTruncated = computed(() => this.response()?.bodyTruncated === true);
  protected readonly headerPairs = computed(() =>
    Object.entries(this.response()?.headers ?? {}).map(([key, value]) => ({ key, value: String(value) })),
  );
  protected readonly isHtml = computed(() => this.contentType().includes('text/html'));
  /** Only ever bound to a frame's srcdoc under a sandbox without scripts. */
  protected readonly safeHtml = computed<SafeHtml>(() =>
    this.sanitizer.bypassSecurityTrustHtml(this.isHtml() ? (this.response()?.body ?? '') : ''),
  );
  protected readonly previewArray = computed(() => previewRows(this.parsed()));
  protected readonly isArray = computed(() => this.previewArray().length > 0);
  protected readonly previewKeys = computed(() => {
    const first = this.previewArray()[0];
    return first !== null && typeof first === 'object' ? Object.keys(first) : [];
  });
  protected readonly previewBodyText = computed(() => {
    const response = this.response();
    if (!response) return '';
    const parsed = this.parsed();
    return parsed ? prettyJson(parsed.value) : (response.body ?? '');
  });
  protected previewCell(row: unknown, key: string): string {
    return previewCell(row, key);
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

  protected togglePrettyPrint(): void {
    this.prettyPrint.update((on) => !on);
  }

  protected async copy(): Promise<void> {
    const response = this.response();
    if (!response) return;
    const text = copyTextOf(response.body ?? '', this.parsed());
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
