import { Injectable, InjectionToken, NgZone, OnDestroy, inject } from '@angular/core';
import type { ProxyResponse } from '../core/models';
import { readAnswerBytes } from '../core/request.service';
import { noteTextFacts } from '../shared/code-editor/text-facts';
import { PageWorker, WorkerSlot } from './page-worker';
import { WireText, fromWire } from './text-wire';
import {
  FormatJob,
  FormatJobPiece,
  FormatMode,
  FormatResult,
  FormatResultMessage,
  contentTypeOf,
  piecesOf,
  runFormatJob,
} from './body-format';

export type FormatWorker = PageWorker<FormatJobPiece, FormatResultMessage>;

/** Makes the formatting worker, or null where the platform has none (then jobs run inline). */
export const FORMAT_WORKER_FACTORY = new InjectionToken<() => FormatWorker | null>('FORMAT_WORKER_FACTORY', {
  providedIn: 'root',
  factory: () => () =>
    typeof Worker === 'undefined'
      ? null
      : (new Worker(new URL('./body-format.worker', import.meta.url), { type: 'module', name: 'body-format' }) as FormatWorker),
});

interface Pending {
  readonly job: FormatJob;
  /** Of an answer job: the answer's bytes. */
  readonly answer: ArrayBuffer | null;
  /** An answer job settles with its answer, and with its formatted body when the worker made it. */
  settle(result: FormatResult | null, answer?: ProxyResponse): void;
  fail(error: Error): void;
  /** Of the rest of an answer job: its first screen has come, and the whole text is still to come. */
  first?(text: string): void;
}

/** A body the worker formats while it reads the answer, kept for the view that asks next. */
interface Ready {
  readonly body: string;
  readonly contentType: string;
  readonly mode: FormatMode;
  readonly result: Promise<FormatResult>;
  /** The whole text, once it is there. */
  whole: FormatResult | null;
  /** The text's first screen while the whole is still being made. */
  first: string | null;
  /** Told of the first screen should it come once a view has taken this. */
  onFirst?: (first: string) => void;
}

/**
 * Parses and formats large bodies on a worker, so the page keeps answering while a big JSON
 * body is indented. One worker serves the whole app; a job the worker cannot run (it failed to
 * start, or died) runs inline instead, so a body is always shown. Strings go out in pieces, each
 * message in a task of its own, and come back in one message.
 */
@Injectable({ providedIn: 'root' })
export class BodyFormatter implements OnDestroy {
  private readonly zone = inject(NgZone);
  private readonly pending = new Map<number, Pending>();
  private readonly worker = new WorkerSlot<FormatJobPiece, FormatResultMessage>(
    inject(FORMAT_WORKER_FACTORY),
    this.zone,
    (message) => this.receive(message),
    () => this.runHeldInline(),
  );
  private nextId = 1;
  /** Messages still being decoded, and those that came after them: taken in the order they came. */
  private decoding: Promise<void> | null = null;
  /** The view's mode last asked for, in which an answer's body is formatted ahead. */
  private viewMode: FormatMode = 'pretty';
  private ready: Ready | null = null;

  /**
   * The whole text the worker made ahead for this body in this mode, taken now; null when there is
   * none, and then `format` makes it. So a view shows it without showing anything before it.
   */
  formatted(body: string, contentType: string, mode: FormatMode): FormatResult | null {
    const whole = this.readyFor(body, contentType, mode)?.whole ?? null;
    if (!whole) return null;
    this.ready = null;
    return { ...whole, id: this.nextId++ };
  }

  /**
   * Formats the body for `mode`. Where the worker has the text's first screen ahead of the whole,
   * `onFirst` gets it at once, before this returns.
   */
  format(body: string, contentType: string, mode: FormatMode, onFirst?: (first: FormatResult) => void): Promise<FormatResult> {
    const job: FormatJob = { id: this.nextId++, body, contentType, mode };
    if (mode !== 'copy') this.viewMode = mode;
    const ready = this.readyFor(body, contentType, mode);
    if (ready) {
      // taken once: the view keeps the text as long as it shows it, and nothing here outlives that
      this.ready = null;
      const first = (text: string) => onFirst?.({ id: job.id, language: 'json', text });
      if (ready.first !== null) first(ready.first);
      else ready.onFirst = first;
      return ready.result.then((result) => ({ ...result, id: job.id }));
    }
    const worker = this.worker.get();
    if (!worker) return Promise.resolve().then(() => runFormatJob(job));
    return new Promise<FormatResult>((resolve, reject) => {
      const settle = (result: FormatResult | null) => result && resolve(result);
      this.pending.set(job.id, { job, answer: null, settle, fail: reject });
      this.post(worker, job, piecesOf(body), 0);
    });
  }

  /**
   * Reads the service's answer from its bytes on the worker, which also formats the body for the
   * view's mode, so neither the answer nor its body is decoded or parsed on the page's thread.
   */
  readAnswer(bytes: ArrayBuffer): Promise<ProxyResponse> {
    const job: FormatJob = { id: this.nextId++, body: '', contentType: '', mode: this.viewMode };
    const worker = this.worker.get();
    if (!worker) return Promise.resolve().then(() => readAnswerBytes(bytes));
    return new Promise<ProxyResponse>((resolve, reject) => {
      const settle = (result: FormatResult | null, answer?: ProxyResponse) => {
        if (!answer) return;
        if (result)
          this.ready = {
            body: answer.body,
            contentType: contentTypeOf(answer.headers),
            mode: job.mode,
            result: Promise.resolve(result),
            whole: result,
            first: null,
          };
        resolve(answer);
      };
      this.pending.set(job.id, { job, answer: bytes, settle, fail: reject });
      // handed over, not copied: a copy of a large answer is a long task of its own
      worker.postMessage({ id: job.id, answer: bytes, contentType: '', mode: job.mode, piece: '', last: true }, [bytes]);
    });
  }

  /** Starts the worker ahead of the answers it reads, which would otherwise wait for its start. */
  prepare(): void {
    this.worker.get();
  }

  ngOnDestroy(): void {
    this.worker.stop();
  }

  /** What was made ahead for this job, if it was; made ahead for another body, it is dropped. */
  private readyFor(body: string, contentType: string, mode: FormatMode): Ready | null {
    const ready = this.ready;
    if (ready && ready.body !== body) this.ready = null;
    return ready && ready.body === body && ready.contentType === contentType && ready.mode === mode ? ready : null;
  }

  /** Posts the job's pieces from `next` on: one now, the others each in a later task, outside change detection. */
  private post(worker: FormatWorker, job: FormatJob, pieces: string[], next: number): void {
    if (this.worker.get() !== worker || !this.pending.has(job.id)) return;
    const last = next === pieces.length - 1;
    worker.postMessage({ id: job.id, contentType: job.contentType, mode: job.mode, piece: pieces[next], last });
    if (!last) this.zone.runOutsideAngular(() => setTimeout(() => this.post(worker, job, pieces, next + 1), 0));
  }

  /** A message with long texts is decoded a piece per task before it is taken; later ones wait for it. */
  private receive(message: FormatResultMessage): void {
    if (!this.decoding && !message.textWire && !message.bodyWire) {
      this.take(message);
      return;
    }
    // a message that failed to be taken does not hold up those behind it
    const decoding: Promise<void> = (this.decoding?.catch(() => undefined) ?? Promise.resolve())
      .then(() => this.decoded(message))
      .then((whole) => this.take(whole))
      .finally(() => {
        if (this.decoding === decoding) this.decoding = null;
      });
    this.decoding = decoding;
  }

  private async decoded(message: FormatResultMessage): Promise<FormatResultMessage> {
    const { textWire, bodyWire, ...rest } = message;
    const whole: { -readonly [K in keyof FormatResultMessage]: FormatResultMessage[K] } = rest;
    if (bodyWire) whole.body = await this.decode(bodyWire);
    if (textWire) whole.text = await this.decode(textWire);
    return whole;
  }

  /** The text, a piece per task outside change detection; its facts noted for the editor. */
  private decode(wire: WireText): Promise<string> {
    const steps = fromWire(wire);
    return new Promise((resolve) => {
      const step = () => {
        const next = steps.next();
        if (!next.done) {
          this.zone.runOutsideAngular(() => setTimeout(step, 0));
          return;
        }
        noteTextFacts(next.value, wire.facts);
        resolve(next.value);
      };
      step();
    });
  }

  private take(message: FormatResultMessage): void {
    const entry = this.pending.get(message.id);
    if (!entry) return;
    if (message.first !== undefined && !entry.answer) {
      entry.first?.(message.first);
      return;
    }
    this.pending.delete(message.id);
    if (message.failed !== undefined) {
      entry.fail(new SyntaxError(message.failed));
      return;
    }
    if ((message.first !== undefined || message.pending) && entry.answer) {
      this.receiveAhead(entry, message, message.first ?? null);
      return;
    }
    const body = entry.answer ? (message.body ?? '') : entry.job.body;
    const finish = () => {
      const text = message.same ? body : (message.text ?? '');
      const result: FormatResult = { id: message.id, language: message.language, text };
      entry.settle(result, entry.answer ? { ...(message.head as ProxyResponse), body } : undefined);
    };
    // a large answer's body and its text go on in tasks of their own
    if (entry.answer && !message.same) setTimeout(finish, 0);
    else finish();
  }

  /**
   * An answer ahead of its body's text, with the text's first screen or with none yet: the answer
   * settles now, and the rest of the job is the formatting of its body, which runs inline should
   * the worker stop before it is done.
   */
  private receiveAhead(entry: Pending, message: FormatResultMessage, first: string | null): void {
    const answer: ProxyResponse = { ...(message.head as ProxyResponse), body: message.body ?? '' };
    const job: FormatJob = { ...entry.job, body: answer.body, contentType: contentTypeOf(answer.headers) };
    let ready: Ready | null = null;
    const result = new Promise<FormatResult>((resolve, reject) => {
      const settle = (made: FormatResult | null) => {
        if (!made) return;
        if (ready && this.ready === ready) {
          ready.first = null;
          ready.whole = made;
        }
        resolve(made);
      };
      const firstCame = (text: string) => {
        ready!.first = text;
        ready!.onFirst?.(text);
      };
      this.pending.set(job.id, { job, answer: null, settle, fail: reject, first: firstCame });
    });
    ready = { body: job.body, contentType: job.contentType, mode: job.mode, result, whole: null, first };
    this.ready = ready;
    entry.settle(null, answer);
  }

  /** The worker is gone: what it held runs here, and later jobs too. */
  private runHeldInline(): void {
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const { job, answer, settle, fail } of waiting) {
      try {
        // an answer handed to the worker is gone with it
        if (answer) fail(new Error('The formatting worker stopped before it read the answer'));
        else settle(runFormatJob(job));
      } catch (error) {
        fail(error as Error);
      }
    }
  }
}
