import { Injectable, computed, inject, signal } from '@angular/core';
import { defer, switchMap } from 'rxjs';
import { ConsoleService } from '../core/console.service';
import { FileSaveService } from '../core/file-save.service';
import { HistoryService } from '../core/history.service';
import { TabTasks } from '../core/tab-tasks';
import { TabsService } from '../core/tabs.service';
import { DispatchRequest, EffectiveSettings, ProxyResponse } from '../core/models';
import { RequestContextService } from '../core/request-context.service';
import { RequestService } from '../core/request.service';
import { SettingsService } from '../core/settings.service';
import { buildBodyPayload } from '../core/body-encodings';
import { bodyDisplayPath } from './body-format';
import { BodyFormatter } from './body-formatter';
import { maskCredentialHeaders } from './console-format';
import {
  PreparedRequest,
  Substitute,
  failureResponse,
  prepareRequest,
  proxyCall,
  shownBodyFile,
  shownBodyFileName,
} from './dispatch-helpers';

export const HISTORY_LIMIT = 50;

/** Download of a restored answer that was not text, to a request that is not sent again on its own. */
export const BYTES_NOT_KEPT_NOTICE =
  'The bytes of this answer were not kept, so nothing was saved. Send the request again to get them, then download.';

/** Download of a restored answer cut to what a tab keeps, to a request that is not sent again on its own. */
export const BODY_NOT_KEPT_NOTICE =
  'This answer was kept only in part across the restart, so nothing was saved. Send the request again to get it whole, then download.';

/** Methods whose answer Download may fetch again by itself: sending them again changes nothing. */
const REFETCHED_METHODS: ReadonlySet<string> = new Set(['GET', 'HEAD', 'OPTIONS']);

interface Resolved {
  readonly effective: EffectiveSettings | null;
  readonly substitute: Substitute;
}

/**
 * The request editor's dispatch: send, cancel, download and the responses shown. Sends belong to
 * the tab they were started from, not to the editor, so it lives as long as the app: a send keeps
 * running while other tabs are shown and ends, without a console entry, only when its tab closes.
 * The signals follow the tab the editor shows.
 */
@Injectable({ providedIn: 'root' })
export class RequestDispatch {
  private readonly context = inject(RequestContextService);
  private readonly settingsService = inject(SettingsService);
  private readonly requestService = inject(RequestService);
  private readonly fileSave = inject(FileSaveService);
  private readonly consoleService = inject(ConsoleService);
  private readonly historyService = inject(HistoryService);
  private readonly tabsService = inject(TabsService);
  private readonly formatter = inject(BodyFormatter);

  /** The running sends, by the id of the tab they were started from; closing a tab ends its send silently. */
  private readonly sends = new TabTasks();
  private readonly _shownTabId = signal('');
  private readonly _response = signal<ProxyResponse | null>(null);
  private readonly _responseHistory = signal<ProxyResponse[]>([]);
  private readonly _downloadingResponse = signal(false);

  /** The shown tab's send is running: the URL bar disables Send and shows Cancel. */
  readonly sending = computed(() => this.sends.busy(this._shownTabId()));
  /** Set and cleared with `sending`; the response panel shows its sending state. */
  readonly loading = this.sending;
  readonly response = this._response.asReadonly();
  /** At most two responses, newest first. */
  readonly responseHistory = this._responseHistory.asReadonly();
  readonly diffA = computed(() => this._responseHistory()[1] ?? null);
  readonly diffB = computed(() => this._responseHistory()[0] ?? null);
  readonly downloadingResponse = this._downloadingResponse.asReadonly();
  /** The answer a download could not save, because it was not kept whole, and why. */
  private readonly _notSaved = signal<{ response: ProxyResponse; notice: string } | null>(null);
  /** Why the shown answer was not saved; empty when nothing is to be said. */
  readonly downloadNotice = computed(() => {
    const notSaved = this._notSaved();
    return notSaved !== null && notSaved.response === this._response() ? notSaved.notice : '';
  });

  /**
   * Sends the request as given; its URL is already completed. A newer send from the same tab
   * silently replaces a running one; sends of other tabs go on.
   */
  send(request: DispatchRequest): void {
    if (!request.url || !request.url.trim()) return;
    const tabId = request.tabId ?? '';
    this.sends.cancel(tabId);
    // started while the request is on its way, not when a large answer has come
    this.formatter.prepare();

    const settings = this.settingsService.settings();
    // What the console shows when the request cannot even be prepared.
    let prepared: PreparedRequest = { method: request.method, url: request.url, headers: {}, auth: { type: 'none' } };

    // Preparing runs inside the stream, so any failure on the way ends the send as a failed one.
    // Until the body is read nothing is posted, so dropping the send also keeps the call from being made.
    const work = defer(() => {
      const { effective, substitute } = this.resolve(request);
      prepared = prepareRequest(request, effective, substitute);
      return buildBodyPayload(request.body, substitute);
    }).pipe(
      switchMap((payload) => {
        const sent = proxyCall(prepared, payload, settings, { requestId: request.requestId });
        // a large answer is read on the formatting worker, which formats its body on the way
        return this.requestService.send(sent, (bytes) =>
          bodyDisplayPath(bytes.byteLength) === 'worker' ? this.formatter.readAnswer(bytes) : null,
        );
      }),
    );
    this.sends.start(tabId, true, work, {
      next: (answer) => {
        this.logAnswer(prepared, answer);
        this.finishRequest(tabId, request, answer);
      },
      error: (error: unknown) => {
        const failure = failureResponse(error);
        this.logFailure(prepared, failure);
        this.finishRequest(tabId, request, failure);
      },
    });
  }

  /** Cancel button: ends the send of the tab the request comes from and logs "Cancelled". */
  cancelRequest(request: Pick<DispatchRequest, 'method' | 'url' | 'collectionId' | 'skippedCollectionIds' | 'tabId'>): void {
    const tabId = request.tabId ?? '';
    if (!this.sends.busy(tabId)) return;
    this.sends.cancel(tabId);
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
    this._responseHistory.update((list) => (list.length > 0 ? [response, keptForDiff(list[0])] : [response]));
  }

  /** The editor shows this tab: its sending state, and its stored response alone. */
  showTab(tabId: string, response: ProxyResponse | null | undefined): void {
    this._shownTabId.set(tabId);
    this._response.set(response ?? null);
    this._responseHistory.set(response ? [response] : []);
  }

  /**
   * The answer goes into its tab's record, so the stored response is always the last one for that
   * tab. Only while that tab is shown is it shown, added to the diff and followed by a reload of
   * the history list (unawaited): the one list belongs to the shown request, and the history panel
   * loads another tab's list when that tab is shown again.
   */
  private finishRequest(tabId: string, request: Pick<DispatchRequest, 'requestId'>, response: ProxyResponse): void {
    if (!this.landed(tabId, response)) return;
    const requestId = request.requestId;
    if (requestId) {
      // The interceptor has already reported a failure; the list stays as it was.
      this.historyService.load(HISTORY_LIMIT, requestId).subscribe({ error: () => undefined });
    }
  }

  /** A response for the tab, from a send or an opened history entry: into its record, and shown while it is shown. */
  landed(tabId: string, response: ProxyResponse): boolean {
    if (tabId) this.tabsService.saveState(tabId, { response, responseNotKept: undefined });
    if (tabId !== this._shownTabId()) return false;
    this.pushResponse(response);
    return true;
  }

  /**
   * Saves the shown body: the exact bytes of one that is not text, as the answer carries them, so a
   * request is never sent again to save its answer. A cut body is fetched in full through the service.
   */
  async downloadResponse(request: DispatchRequest): Promise<void> {
    const response = this._response();
    if (!response || this._downloadingResponse()) return;

    // A restored tab holds only the text of an answer that was not text, or only the first part of
    // a long one: never save that as the answer.
    const bytesLost = response.bytesNotKept === true && response.bodyBase64 === undefined;
    const notWhole = bytesLost || response.bodyCutForStorage === true;
    if (notWhole && !REFETCHED_METHODS.has(request.method)) {
      this._notSaved.set({ response, notice: bytesLost ? BYTES_NOT_KEPT_NOTICE : BODY_NOT_KEPT_NOTICE });
      return;
    }

    if (response.bodyTruncated !== true && !notWhole) {
      try {
        const { blob, name } = shownBodyFile(response);
        await this.fileSave.saveBlobToFile(blob, name);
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
      const download = proxyCall(prepared, payload, this.settingsService.settings(), 'download');
      // Fetched again only because the tab did not keep it whole: offered under the name it had.
      const name = response.bodyTruncated === true ? undefined : shownBodyFileName(response);
      await this.requestService.downloadStream(download, 'response', name);
    } catch (error) {
      reportDownloadFailure(error);
    } finally {
      this._downloadingResponse.set(false);
    }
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

/**
 * The previous answer as the diff keeps it: the diff reads its text, never the exact bytes of a
 * body that is not text, which only Save of the shown answer takes.
 */
function keptForDiff(response: ProxyResponse): ProxyResponse {
  if (response.bodyBase64 === undefined) return response;
  const { bodyBase64: _bytes, ...kept } = response;
  return kept;
}

function reportDownloadFailure(error: unknown): void {
  if ((error as { name?: unknown } | null)?.name === 'AbortError') return;
  console.error('Download failed', error);
}
