import { Injectable, InjectionToken, OnDestroy, inject } from '@angular/core';
import { FormatJob, FormatMode, FormatResult, runFormatJob } from './body-format';

/** The part of a worker the formatter uses; tests hand in their own. */
export interface FormatWorker {
  onmessage: ((event: MessageEvent<FormatResult>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(job: FormatJob): void;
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
}

/**
 * Parses and formats large bodies on a worker, so the page keeps answering while a big JSON
 * body is indented. One worker serves the whole app; a job the worker cannot run (it failed to
 * start, or died) runs inline instead, so a body is always shown.
 */
@Injectable({ providedIn: 'root' })
export class BodyFormatter implements OnDestroy {
  private readonly makeWorker = inject(FORMAT_WORKER_FACTORY);
  private worker: FormatWorker | null | undefined;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;

  format(body: string, contentType: string, mode: FormatMode): Promise<FormatResult> {
    const job: FormatJob = { id: this.nextId++, body, contentType, mode };
    const worker = this.ensureWorker();
    if (!worker) return Promise.resolve().then(() => runFormatJob(job));
    return new Promise<FormatResult>((resolve) => {
      this.pending.set(job.id, { resolve, job });
      worker.postMessage(job);
    });
  }

  ngOnDestroy(): void {
    this.worker?.terminate();
    this.worker = null;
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
      worker.onmessage = (event) => {
        const entry = this.pending.get(event.data.id);
        if (!entry) return;
        this.pending.delete(event.data.id);
        entry.resolve(event.data);
      };
      worker.onerror = () => this.fallBackInline();
    }
    return worker;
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
