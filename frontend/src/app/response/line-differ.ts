import { Injectable, InjectionToken, NgZone, OnDestroy, inject } from '@angular/core';
import { DiffAnswer, DiffJob, DiffTable, diffTable } from './line-diff';
import { PageWorker, WorkerSlot } from './page-worker';

export type DiffWorker = PageWorker<DiffJob, DiffAnswer>;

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
  private readonly waiting = new Map<number, Waiting>();
  private readonly worker = new WorkerSlot<DiffJob, DiffAnswer>(
    inject(DIFF_WORKER_FACTORY),
    inject(NgZone),
    ({ id, table }) => {
      const entry = this.waiting.get(id);
      this.waiting.delete(id);
      entry?.resolve(table);
    },
    () => this.runHeldInline(),
  );
  private nextId = 1;

  diff(bodyA: string, bodyB: string): Promise<DiffTable> {
    const job: DiffJob = { id: this.nextId++, bodyA, bodyB };
    const worker = this.worker.get();
    if (!worker) return Promise.resolve().then(() => diffTable(bodyA, bodyB));
    return new Promise<DiffTable>((resolve) => {
      this.waiting.set(job.id, { job, resolve });
      worker.postMessage(job);
    });
  }

  ngOnDestroy(): void {
    this.worker.stop();
  }

  /** The worker is gone: what it held runs here. */
  private runHeldInline(): void {
    const held = [...this.waiting.values()];
    this.waiting.clear();
    for (const { job, resolve } of held) resolve(diffTable(job.bodyA, job.bodyB));
  }
}
