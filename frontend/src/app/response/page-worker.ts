import { NgZone } from '@angular/core';

/** The part of a worker the page uses; tests hand in their own. */
export interface PageWorker<In, Out> {
  onmessage: ((event: MessageEvent<Out>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: In, transfer?: Transferable[]): void;
  terminate(): void;
}

/**
 * One worker for the whole app, made on first use. Its answers arrive outside change detection,
 * each a task of its own; the callers' promises re-enter it. Where the platform has none, or the
 * worker failed to start or died, `get` gives null and the caller runs its job inline.
 */
export class WorkerSlot<In, Out> {
  private worker: PageWorker<In, Out> | null | undefined;

  constructor(
    private readonly make: () => PageWorker<In, Out> | null,
    private readonly zone: NgZone,
    private readonly receive: (message: Out) => void,
    /** The worker died: what it held is the caller's to run. */
    private readonly lost: () => void,
  ) {}

  get(): PageWorker<In, Out> | null {
    if (this.worker !== undefined) return this.worker;
    try {
      this.worker = this.make();
    } catch {
      this.worker = null;
    }
    const worker = this.worker;
    if (worker) {
      this.zone.runOutsideAngular(() => {
        worker.onmessage = (event) => this.receive(event.data);
        worker.onerror = () => {
          this.stop();
          this.lost();
        };
      });
    }
    return worker;
  }

  /** Ends the worker for good; later jobs run inline. */
  stop(): void {
    this.worker?.terminate();
    this.worker = null;
  }
}
