import { Injectable, InjectionToken, NgZone, OnDestroy, inject } from '@angular/core';
import { FormatJob, FormatJobPiece, FormatMode, FormatResult, FormatResultPiece, piecesOf, runFormatJob } from './body-format';

/** The part of a worker the formatter uses; tests hand in their own. */
export interface FormatWorker {
  onmessage: ((event: MessageEvent<FormatResultPiece>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(piece: FormatJobPiece): void;
  terminate(): void;
}

/** Makes the formatting worker, or null where the platform has none (then jobs run inline). */
export const FORMAT_WORKER_FACTORY = new InjectionToken<() => FormatWorker | null>('FORMAT_WORKER_FACTORY', {
  providedIn: 'root',
  factory: () => () =>
    typeof Worker === 'undefined'
      ? null
      : (new Worker(new URL('./body-format.worker', import.meta.url), { type: 'module', name: 'body-format' }) as FormatWorker),
});

interface Pending {
  resolve(result: FormatResult): void;
  job: FormatJob;
  /** The text's pieces received so far. */
  readonly text: string[];
}

/**
 * Parses and formats large bodies on a worker, so the page keeps answering while a big JSON
 * body is indented. One worker serves the whole app; a job the worker cannot run (it failed to
 * start, or died) runs inline instead, so a body is always shown. The body goes out and the text
 * comes back in pieces, each message in a task of its own.
 */
@Injectable({ providedIn: 'root' })
export class BodyFormatter implements OnDestroy {
  private readonly makeWorker = inject(FORMAT_WORKER_FACTORY);
  private readonly zone = inject(NgZone);
  private worker: FormatWorker | null | undefined;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;

  format(body: string, contentType: string, mode: FormatMode): Promise<FormatResult> {
    const job: FormatJob = { id: this.nextId++, body, contentType, mode };
    const worker = this.ensureWorker();
    if (!worker) return Promise.resolve().then(() => runFormatJob(job));
    return new Promise<FormatResult>((resolve) => {
      this.pending.set(job.id, { resolve, job, text: [] });
      this.post(worker, job, piecesOf(body), 0);
    });
  }

  ngOnDestroy(): void {
    this.worker?.terminate();
    this.worker = null;
  }

  /** Posts the job's pieces from `next` on: one now, the others each in a later task, outside change detection. */
  private post(worker: FormatWorker, job: FormatJob, pieces: string[], next: number): void {
    if (this.worker !== worker || !this.pending.has(job.id)) return;
    const last = next === pieces.length - 1;
    worker.postMessage({ id: job.id, contentType: job.contentType, mode: job.mode, piece: pieces[next], last });
    if (!last) this.zone.runOutsideAngular(() => setTimeout(() => this.post(worker, job, pieces, next + 1), 0));
  }

  private ensureWorker(): FormatWorker | null {
    if (this.worker !== undefined) return this.worker;
    try {
      this.worker = this.makeWorker();
    } catch {
      this.worker = null;
    }
    const worker = this.worker;
    if (worker) {
      // each piece is a task of its own, outside change detection; the caller's promise re-enters it
      this.zone.runOutsideAngular(() => {
        worker.onmessage = (event) => this.receive(event.data);
        worker.onerror = () => this.fallBackInline();
      });
    }
    return worker;
  }

  private receive(message: FormatResultPiece): void {
    const entry = this.pending.get(message.id);
    if (!entry) return;
    entry.text.push(message.piece);
    if (!message.last) return;
    this.pending.delete(message.id);
    const text = message.same ? entry.job.body : entry.text.join('');
    entry.resolve({ id: message.id, language: message.language, text });
  }

  /** The worker is gone: what it held runs here, and later jobs too. */
  private fallBackInline(): void {
    this.worker?.terminate();
    this.worker = null;
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const { resolve, job } of waiting) resolve(runFormatJob(job));
  }
}
