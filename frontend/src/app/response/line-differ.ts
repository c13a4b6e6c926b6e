import { Injectable, InjectionToken, NgZone, OnDestroy, inject } from '@angular/core';
import { DiffAnswer, DiffJob, DiffTable, diffTable } from './line-diff';

/** The part of a worker the differ uses; tests hand in their own. */
export interface DiffWorker {
  onmessage: ((event: MessageEvent<DiffAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(job: DiffJob): void;
  terminate(): void;
}

/** Makes the diff worker, or null where the platform has none (then diffs run inline). */
export const DIFF_WORKER_FACTORY = new InjectionToken<() => DiffWorker | null>('DIFF_WORKER_FACTORY', {
  providedIn: 'root',
  factory: () => () =>
    typeof Worker === 'undefined'
      ? null
      : (new Worker(new URL('./line-diff.worker', import.meta.url), { type: 'module', name: 'line-diff' }) as DiffWorker),
});

interface Waiting {
  readonly job: DiffJob;
  resolve(table: DiffTable): void;
}

/**
 * Diffs two bodies on a worker, so the page keeps answering while two large bodies are normalised
 * and compared. A diff the worker cannot run (it failed to start, or died) runs inline instead.
 */
@Injectable({ providedIn: 'root' })
export class LineDiffer implements OnDestroy {
  private readonly makeWorker = inject(DIFF_WORKER_FACTORY);
  private readonly zone = inject(NgZone);
  private worker: DiffWorker | null | undefined;
  private readonly waiting = new Map<number, Waiting>();
  private nextId = 1;

  diff(bodyA: string, bodyB: string): Promise<DiffTable> {
    const job: DiffJob = { id: this.nextId++, bodyA, bodyB };
    const worker = this.ensureWorker();
    if (!worker) return Promise.resolve().then(() => diffTable(bodyA, bodyB));
    return new Promise<DiffTable>((resolve) => {
      this.waiting.set(job.id, { job, resolve });
      worker.postMessage(job);
    });
  }

  ngOnDestroy(): void {
    this.worker?.terminate();
    this.worker = null;
  }

  private ensureWorker(): DiffWorker | null {
    if (this.worker !== undefined) return this.worker;
    try {
      this.worker = this.makeWorker();
    } catch {
      this.worker = null;
    }
    const worker = this.worker;
    if (worker) {
      // the answer arrives outside change detection; the caller's promise re-enters it
      this.zone.runOutsideAngular(() => {
        worker.onmessage = ({ data }) => {
          const entry = this.waiting.get(data.id);
          this.waiting.delete(data.id);
          entry?.resolve(data.table);
        };
        worker.onerror = () => this.fallBackInline();
      });
    }
    return worker;
  }

  /** The worker is gone: what it held runs here, and later diffs too. */
  private fallBackInline(): void {
    this.worker?.terminate();
    this.worker = null;
    const held = [...this.waiting.values()];
    this.waiting.clear();
    for (const { job, resolve } of held) resolve(diffTable(job.bodyA, job.bodyB));
  }
}
