import { DestroyRef, Injectable, computed, inject, signal } from '@angular/core';
import { Subscription, defer, switchMap } from 'rxjs';
import { ConsoleService } from '../core/console.service';
import { HistoryService } from '../core/history.service';
import { DispatchRequest, EffectiveSettings, ProxyResponse } from '../core/models';
import { RequestContextService } from '../core/request-context.service';
import { RequestService } from '../core/request.service';
import { SettingsService } from '../core/settings.service';
import { DownloadRequest, ProxySendRequest } from '../core/wire';
import { buildBodyPayload } from '../core/body-encodings';
import { contentTypeOf } from './body-format';
import { maskCredentialHeaders } from './console-format';
import { DispatchRequestState, PreparedRequest, Substitute, downloadTypeFor, failureResponse, prepareRequest } from './dispatch-helpers';

export const HISTORY_LIMIT = 50;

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

  /** Sends the request as given; its URL is already completed. A newer send silently replaces a running one. */
  send(request: DispatchRequest): void {
    if (!request.url || !request.url.trim()) return;
    this.dropRunningSend();
    this._loading.set(true);
    this._sending.set(true);

    const { effective, substitute } = this.resolve(request);
    const prepared = prepareRequest(request, effective, substitute);
    const settings = this.settingsService.settings();
    const requestId = request.requestId;

    // Until the body is read nothing is posted, so dropping the send also keeps the call from being made.
    const sub = defer(() => buildBodyPayload(request.body, substitute))
      .pipe(
        switchMap((payload) => {
          const sent: ProxySendRequest = {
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
          return this.requestService.send(sent);
        }),
      )
      .subscribe({
        next: (answer) => {
          this.logAnswer(prepared, answer);
          this.pushResponse(answer);
          this.finishRequest(request);
        },
        error: (error: unknown) => {
          const failure = failureResponse(error);
          this.logFailure(prepared, failure);
          this.pushResponse(failure);
          this.finishRequest(request);
        },
      });
    // A send that settled synchronously has already finished.
    if (this._sending() && !sub.closed) this.sendSub = sub;
  }

  /**
   * Cancel button. The editor also calls it before it shows another tab, so an answer never
   * lands in a tab other than the one it was sent from.
   */
  cancelRequest(request: Pick<DispatchRequest, 'method' | 'url' | 'collectionId' | 'skippedCollectionIds'>): void {
    if (!this._sending()) return;
    this.dropRunningSend();
    this._loading.set(false);
    this._sending.set(false);
    const { substitute } = this.resolve(request);
    this.consoleService.log({
      timestamp: new Date().toISOString(),
      method: request.method,
      url: substitute(request.url),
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
  finishRequest(request: Pick<DispatchRequest, 'requestId'>): void {
    this.sendSub = undefined;
    this._loading.set(false);
    this._sending.set(false);
    const requestId = request.requestId;
    if (requestId) {
      // The interceptor has already reported a failure; the list stays as it was.
      this.historyService.load(HISTORY_LIMIT, requestId).subscribe({ error: () => undefined });
    }
  }

  /** Saves the shown body, or fetches a cut body in full through the service and saves that. */
  async downloadResponse(request: DispatchRequest): Promise<void> {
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
      const { effective, substitute } = this.resolve(request);
      const prepared = prepareRequest(request, effective, substitute);
      const payload = await buildBodyPayload(request.body, substitute);
      const settings = this.settingsService.settings();
      const download: DownloadRequest = {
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
      await this.requestService.downloadStream(download, 'response');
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

  private resolve(request: Pick<DispatchRequest, 'collectionId' | 'skippedCollectionIds'>): Resolved {
    const { effective, substitute } = this.context.of(request.collectionId, request.skippedCollectionIds ?? []);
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
