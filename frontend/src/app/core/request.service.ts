import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, from, map, of, switchMap } from 'rxjs';
import { FileSaveService } from './file-save.service';
import { ProxyResponse, SavedRequest } from './models';
import { API_BASE, WINDOW } from './tokens';
import { DownloadRequest, ProxySendRequest, RequestDto, toRequestWriteDto, toSavedRequest } from './wire';

const CONTENT_DISPOSITION_NAME = /filename[^;=\n]*=(['"]?)([^'"\n;]+)\1/;
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f]/g;

/** The file name a `Content-Disposition` value gives, reduced to a plain base name, or the default. */
export function fileNameFromContentDisposition(header: string | null | undefined, defaultName: string): string {
  const match = CONTENT_DISPOSITION_NAME.exec(header ?? '');
  const name = match ? match[2].trim() : '';
  return name ? plainFileName(name, defaultName) : defaultName;
}

/**
 * A name from the answer reaches the save dialog only as a base name: no folders, no control
 * characters, and never "." or "..".
 */
export function plainFileName(name: string, defaultName: string): string {
  const base = name.replace(CONTROL_CHARACTERS, '').split(/[\\/]/).pop()?.trim() ?? '';
  return base === '' || base === '.' || base === '..' ? defaultName : base;
}

/** The service's answer to a send, from its bytes. */
export function readAnswerBytes(bytes: ArrayBuffer): ProxyResponse {
  return JSON.parse(new TextDecoder().decode(bytes)) as ProxyResponse;
}

@Injectable({ providedIn: 'root' })
export class RequestService {
  private readonly http = inject(HttpClient);
  private readonly win = inject(WINDOW);
  private readonly fileSave = inject(FileSaveService);
  readonly base = `${inject(API_BASE)}/api`;

  /**
   * The answer comes as bytes and is read here, or by `readLarge` when it takes them (it returns
   * null to leave them here): a large answer is better decoded and parsed off the page's thread.
   */
  send(payload: ProxySendRequest, readLarge?: (bytes: ArrayBuffer) => Promise<ProxyResponse> | null): Observable<ProxyResponse> {
    return this.http.post(`${this.base}/proxy/send`, payload, { responseType: 'arraybuffer' }).pipe(
      switchMap((bytes) => {
        const reading = readLarge?.(bytes);
        return reading ? from(reading) : of(readAnswerBytes(bytes));
      }),
    );
  }

  /** Creates the request when it has no id, else updates it; changes no state. */
  save(request: SavedRequest): Observable<SavedRequest> {
    const body = toRequestWriteDto(request, request.collectionId || null);
    const call = request.id
      ? this.http.put<RequestDto>(`${this.base}/requests/${request.id}`, body)
      : this.http.post<RequestDto>(`${this.base}/requests`, body);
    return call.pipe(map(toSavedRequest));
  }

  /**
   * Fetches the full body through the browser's fetch, which the interceptor does not see, and saves
   * it. Completes when the file is written or the user cancelled. `fileName`, when given, is the
   * name offered whatever the answer says.
   */
  async downloadStream(payload: DownloadRequest, defaultFileName = 'response', fileName?: string): Promise<void> {
    const answer = await this.win.fetch(`${this.base}/proxy/download`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(payload),
    });
    if (!answer.ok) {
      const text = await answer.text();
      throw new Error(text || `Download failed (${answer.status})`);
    }
    const name = fileName ?? fileNameFromContentDisposition(answer.headers.get('Content-Disposition'), defaultFileName);
    const bytes = await answer.arrayBuffer();
    const blob = new Blob([bytes], { type: answer.headers.get('Content-Type') ?? 'application/octet-stream' });
    await this.fileSave.saveBlobToFile(blob, name);
  }
}
