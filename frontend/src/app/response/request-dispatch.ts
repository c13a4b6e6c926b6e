import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';
import { Subscription, defer, switchMap } from 'rxjs';
import { ConsoleService } from '../core/console.service';
import { HistoryService } from '../core/history.service';
import { EffectiveSettings, ProxyResponse } from '../core/models';
import { RequestContextService } from '../core/request-context.service';
import { RequestService } from '../core/request.service';
import { SettingsService } from '../core/settings.service';
import { DownloadRequest, ProxySendRequest } from '../core/wire';
import { BodyState, buildBodyPayload } from '../request/body-encodings';
import { contentTypeOf } from './body-format';
import { maskCredentialHeaders } from './console-format';
import { DispatchRequestState, PreparedRequest, Substitute, downloadTypeFor, failureResponse, prepareRequest } from './dispatch-helpers';

export const HISTORY_LIMIT = 50;

/** The request editor as the dispatch sees it; the editor's members carry these names. */
export interface DispatchSource extends DispatchRequestState {
  /** The saved request's id; "" in an unsaved tab. */
  readonly currentRequestId: string;
  readonly currentRequestCollectionId?: string | null;
  bodyState(): BodyState;
  /** Completes the URL's scheme and writes it back, as when the URL field is left. */
  onUrlBlur(): void;
}

interface Resolved {
  readonly effective: EffectiveSettings | null;
  readonly substitute: Substitute;
}

/**
 * The request editor's dispatch: send, cancel, download and the responses shown. Provide it in the
 * editor component (`providers: [RequestDispatch]`), so one instance lives as long as the editor
 * and a running send ends, without a console entry, when the editor is destroyed.
 */
@Injectable()
export class RequestDispatch {
  private readonly context = inject(RequestContextService);
  private readonly settingsService = inject(SettingsService);
  private readonly requestService = inject(RequestService);
  private readonly consoleService = inject(ConsoleService);
  private readonly historyService = inject(HistoryService);

  private readonly _sending = signal(false);
  private readonly _loading = signal(false);
  private readonly _response = signal<ProxyResponse | null>(null);
  private readonly _responseHistory = signal<ProxyResponse[]>([]);
  private readonly _downloadingResponse = signal(false);

  /** A send is running: the URL bar disables Send and shows Cancel. */
  readonly sending = this._sending.asReadonly();
  /** Set and cleared with `sending`; the response panel shows its sending state. */
  readonly loading = this._loading.asReadonly();
  readonly response = this._response.asReadonly();
  /** At most two responses, newest first. */
  readonly responseHistory = this._responseHistory.asReadonly();
  readonly diffA = computed(() => this._responseHistory()[1] ?? null);
  readonly diffB = computed(() => this._responseHistory()[0] ?? null);
  readonly downloadingResponse = this._downloadingResponse.asReadonly();

  private sendSub?: Subscription;

  constructor() {
    inject(DestroyRef).onDestroy(() => this.dropRunningSend());
  }

  /** Send button and Ctrl+Enter. A newer send silently replaces a running one. */
  send(editor: DispatchSource): void {
    if (!editor.url || !editor.url.trim()) return;
    this.dropRunningSend();
    editor.onUrlBlur();
    this._loading.set(true);
    this._sending.set(true);

    const { effective, substitute } = this.resolve(editor);
    const prepared = prepareRequest(editor, effective, substitute);
    const settings = this.settingsService.settings();
    const requestId = editor.currentRequestId;

    // Until the body is read nothing is posted, so dropping the send also keeps the call from being made.
    const sub = defer(() => buildBodyPayload(editor.bodyState(), substitute))
      .pipe(
        switchMap((payload) => {
          const request: ProxySendRequest = {
            method: prepared.method,
            url: prepared.url,
            headers: prepared.headers,
            ...(payload.body !== undefined ? { body: payload.body } : {}),
            bodyType: payload.bodyType,
            auth: prepared.auth,
            ...(requestId ? { requestId } : {}),
            httpVersion: settings.httpVersion,
            timeoutMs: settings.requestTimeoutMs,
            maxResponseSizeMb: settings.maxResponseSizeMb,
            maxDisplaySizeMb: settings.maxDisplaySizeMb,
            sslVerification: settings.sslVerification,
            sendNoCacheHeader: settings.sendNoCacheHeader,
          };
          return this.requestService.send(request);
        }),
      )
      .subscribe({
        next: (answer) => {
          this.logAnswer(prepared, answer);
          this.pushResponse(answer);
          this.finishRequest(editor);
        },
        error: (error: unknown) => {
          const failure = failureResponse(error);
          this.logFailure(prepared, failure);
          this.pushResponse(failure);
          this.finishRequest(editor);
        },
      });
    // A send that settled synchronously has already finished.
    if (this._sending() && !sub.closed) this.sendSub = sub;
  }

  /**
   * Cancel button. The editor also calls it before it shows another tab, so an answer never
   * lands in a tab other than the one it was sent from.
   */
  cancelRequest(editor: Pick<DispatchSource, 'method' | 'url' | 'currentRequestCollectionId' | 'skippedCollectionIds'>): void {
    if (!this._sending()) return;
    this.dropRunningSend();
    this._loading.set(false);
    this._sending.set(false);
    const { substitute } = this.resolve(editor);
    this.consoleService.log({
      timestamp: new Date().toISOString(),
      method: editor.method,
      url: substitute(editor.url),
      requestHeaders: {},
      statusCode: 0,
      statusText: 'Cancelled',
      responseHeaders: {},
      durationMs: 0,
      sizeBytes: 0,
      cancelled: true,
    });
  }

  clearResponse(): void {
    this._response.set(null);
    this._responseHistory.set([]);
  }

  /** Shows a response and records it for the diff; also used when a history entry is opened. */
  pushResponse(response: ProxyResponse): void {
    this._response.set(response);
    this._responseHistory.update((list) => [response, ...list].slice(0, 2));
  }

  /** A tab's stored response, shown alone when the editor applies the tab. */
  showStoredResponse(response: ProxyResponse | null | undefined): void {
    this._response.set(response ?? null);
    this._responseHistory.set(response ? [response] : []);
  }

  /** Ends a send; reloads the history of a saved request, unawaited. */
  finishRequest(editor: Pick<DispatchSource, 'currentRequestId'>): void {
    this.sendSub = undefined;
    this._loading.set(false);
    this._sending.set(false);
    const requestId = editor.currentRequestId;
    if (requestId) {
      // The interceptor has already reported a failure; the list stays as it was.
      this.historyService.load(HISTORY_LIMIT, requestId).subscribe({ error: () => undefined });
    }
  }

  /** Saves the shown body, or fetches a cut body in full through the service and saves that. */
  async downloadResponse(editor: DispatchSource): Promise<void> {
    const response = this._response();
    if (!response || this._downloadingResponse()) return;

    if (response.bodyTruncated !== true) {
      const { mime, extension } = downloadTypeFor(contentTypeOf(response.headers));
      try {
        await this.requestService.saveBlobToFile(new Blob([response.body ?? ''], { type: mime }), `response.${extension}`);
      } catch (error) {
        reportDownloadFailure(error);
      }
      return;
    }

    this._downloadingResponse.set(true);
    try {
      const { effective, substitute } = this.resolve(editor);
      const prepared = prepareRequest(editor, effective, substitute);
      const payload = await buildBodyPayload(editor.bodyState(), substitute);
      const settings = this.settingsService.settings();
      const request: DownloadRequest = {
        method: prepared.method,
        url: prepared.url,
        headers: prepared.headers,
        ...(payload.body !== undefined ? { body: payload.body } : {}),
        bodyType: payload.bodyType,
        auth: prepared.auth,
        httpVersion: settings.httpVersion,
        timeoutMs: settings.requestTimeoutMs,
        maxResponseSizeMb: 0,
        sslVerification: settings.sslVerification,
        sendNoCacheHeader: settings.sendNoCacheHeader,
      };
      await this.requestService.downloadStream(request, 'response');
    } catch (error) {
      reportDownloadFailure(error);
    } finally {
      this._downloadingResponse.set(false);
    }
  }

  private dropRunningSend(): void {
    this.sendSub?.unsubscribe();
    this.sendSub = undefined;
  }

  private resolve(editor: Pick<DispatchSource, 'currentRequestCollectionId' | 'skippedCollectionIds'>): Resolved {
    const { effective, substitute } = this.context.of(editor.currentRequestCollectionId, editor.skippedCollectionIds ?? []);
    return { effective, substitute };
  }

  private logAnswer(prepared: PreparedRequest, answer: ProxyResponse): void {
    this.consoleService.log({
      timestamp: answer.timestamp || new Date().toISOString(),
      method: prepared.method,
      url: prepared.url,
      requestHeaders: maskCredentialHeaders(prepared.headers, prepared.auth),
      ...(answer.allRequestHeaders ? { allRequestHeaders: maskCredentialHeaders(answer.allRequestHeaders, prepared.auth) } : {}),
      ...(answer.actualHttpVersion !== undefined ? { httpVersion: answer.actualHttpVersion } : {}),
      ...(answer.addresses !== undefined ? { addresses: answer.addresses } : {}),
      statusCode: answer.statusCode,
      statusText: answer.statusText,
      responseHeaders: answer.headers ?? {},
      durationMs: answer.durationMs,
      sizeBytes: answer.sizeBytes,
    });
  }

  private logFailure(prepared: PreparedRequest, failure: ProxyResponse): void {
    this.consoleService.log({
      timestamp: new Date().toISOString(),
      method: prepared.method,
      url: prepared.url,
      requestHeaders: maskCredentialHeaders(prepared.headers, prepared.auth),
      statusCode: failure.statusCode,
      statusText: failure.statusText,
      responseHeaders: {},
      durationMs: 0,
      sizeBytes: 0,
      error: failure.body,
    });
  }
}

function reportDownloadFailure(error: unknown): void {
  if ((error as { name?: unknown } | null)?.name === 'AbortError') return;
  console.error('Download failed', error);
}
