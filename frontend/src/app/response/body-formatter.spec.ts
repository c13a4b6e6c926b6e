import { TestBed } from '@angular/core/testing';
import {
  FIRST_SCREEN_AHEAD_CHARS,
  FormatJobPiece,
  FormatResultMessage,
  RAW_AHEAD_CHARS,
  WORKER_PIECE_CHARS,
  answerMessages,
  resultMessage,
  runFormatJob,
} from './body-format';
import { bytesOf } from '../core/testing/fakes';
import { BodyFormatter, FORMAT_WORKER_FACTORY, FormatWorker } from './body-formatter';
import { WIRE_PIECE_CHARS, WIRE_TEXT_CHARS, packTexts } from './text-wire';

/** A worker that collects each job's pieces and answers when told, the way the real one does. */
class FakeWorker implements FormatWorker {
  onmessage: ((event: MessageEvent<FormatResultMessage>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly pieces: FormatJobPiece[] = [];
  terminated = false;
  readonly transfers: (Transferable[] | undefined)[] = [];
  postMessage(piece: FormatJobPiece, transfer?: Transferable[]): void {
    this.pieces.push(piece);
    this.transfers.push(transfer);
  }
  terminate(): void {
    this.terminated = true;
  }
  /** The jobs whose last piece has arrived, with their bodies put back together. */
  get jobs(): { id: number; body: string; mode: string; contentType: string }[] {
    return this.pieces
      .filter((p) => p.last)
      .map((p) => ({
        ...p,
        body: this.pieces
          .filter((q) => q.id === p.id)
          .map((q) => q.piece)
          .join(''),
      }));
  }
  answer(id: number, text: string): void {
    const body = this.jobs.find((j) => j.id === id)?.body ?? '';
    const data = resultMessage({ id, language: 'json', text }, body);
    this.onmessage?.({ data } as MessageEvent<FormatResultMessage>);
  }
  /** What the real worker sends back for the job; of an answer, its messages from `from` to before `to`. */
  run(id: number, from = 0, to = Infinity): void {
    const job = this.jobs.find((j) => j.id === id)!;
    const { answer, mode } = this.pieces.find((p) => p.id === id)!;
    const messages = answer
      ? [...answerMessages(id, new TextDecoder().decode(answer), mode)]
      : [resultMessage(runFormatJob({ ...job, mode }), job.body)];
    // long texts packed as the real worker sends them
    for (const made of messages.slice(from, to)) this.onmessage?.({ data: packTexts(made).message } as MessageEvent<FormatResultMessage>);
  }
}

function formatterWith(make: () => FormatWorker | null): BodyFormatter {
  TestBed.configureTestingModule({ providers: [{ provide: FORMAT_WORKER_FACTORY, useValue: make }] });
  return TestBed.inject(BodyFormatter);
}

describe('BodyFormatter', () => {
  it('hands each job to one worker and settles each by its own answer, in any order', async () => {
    const worker = new FakeWorker();
    const make = vi.fn(() => worker);
    const formatter = formatterWith(make);
    const first = formatter.format('[1]', 'application/json', 'pretty');
    const second = formatter.format('[2]', 'application/json', 'compact');
    expect(make).toHaveBeenCalledTimes(1);
    expect(worker.jobs.map((j) => [j.body, j.mode])).toEqual([
      ['[1]', 'pretty'],
      ['[2]', 'compact'],
    ]);
    worker.answer(worker.jobs[1].id, 'two');
    worker.answer(worker.jobs[0].id, 'one');
    expect((await first).text).toBe('one');
    expect((await second).text).toBe('two');
  });

  it('starts its one worker when asked to prepare, and reads answers on it', async () => {
    const worker = new FakeWorker();
    const make = vi.fn(() => worker);
    const formatter = formatterWith(make);
    formatter.prepare();
    expect(make).toHaveBeenCalledTimes(1);
    formatter.prepare();
    void formatter.readAnswer(bytesOf('{"statusCode":200,"headers":{},"body":"[1]"}'));
    expect(make).toHaveBeenCalledTimes(1);
    expect(worker.pieces).toHaveLength(1);
  });

  it('sends a large body in pieces, one per task, and reads the text that comes back', async () => {
    vi.useFakeTimers();
    try {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      const items = Array.from({ length: Math.ceil((2.5 * WORKER_PIECE_CHARS) / 103) }, () => 'x'.repeat(100));
      const body = JSON.stringify(items);
      const made = formatter.format(body, 'application/json', 'pretty');
      // one piece now, the others in later tasks, so no task copies the whole body
      expect(worker.pieces).toHaveLength(1);
      await vi.runAllTimersAsync();
      expect(worker.pieces.map((p) => p.piece.length)).toEqual([
        WORKER_PIECE_CHARS,
        WORKER_PIECE_CHARS,
        body.length - 2 * WORKER_PIECE_CHARS,
      ]);
      expect(worker.jobs).toEqual([expect.objectContaining({ body, mode: 'pretty', contentType: 'application/json' })]);
      worker.run(1);
      // the text comes back as bytes, decoded a piece per task
      await vi.runAllTimersAsync();
      expect(await made).toEqual({ id: 1, language: 'json', text: JSON.stringify(items, null, 2) });
    } finally {
      vi.useRealTimers();
    }
  });

  it('decodes a long text a piece per task, and takes the messages behind it in the order they came', async () => {
    vi.useFakeTimers();
    try {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      const long = formatter.format('[1]', 'application/json', 'pretty');
      const short = formatter.format('[2]', 'application/json', 'pretty');
      const order: number[] = [];
      void long.then(() => order.push(1));
      void short.then(() => order.push(2));
      const text = 'é'.repeat(Math.floor(2.5 * WIRE_PIECE_CHARS));
      expect(text.length).toBeGreaterThan(WIRE_TEXT_CHARS);
      const packed = packTexts({ id: 1, language: 'json' as const, text });
      expect(packed.message.textWire?.pieces).toHaveLength(3);
      worker.onmessage?.({ data: packed.message } as MessageEvent<FormatResultMessage>);
      worker.answer(2, '[2]');
      await Promise.resolve();
      expect(order).toEqual([]);
      await vi.runAllTimersAsync();
      expect(order).toEqual([1, 2]);
      expect((await long).text).toBe(text);
    } finally {
      vi.useRealTimers();
    }
  });

  it('gives back the body itself when the text is the body, which the worker does not send back', async () => {
    const worker = new FakeWorker();
    const formatter = formatterWith(() => worker);
    const body = '{"cut":';
    const made = formatter.format(body, 'application/json', 'pretty');
    const answers: FormatResultMessage[] = [];
    worker.onmessage = ((original) => (event: MessageEvent<FormatResultMessage>) => {
      answers.push(event.data);
      original?.(event);
    })(worker.onmessage);
    worker.run(1);
    expect(answers).toEqual([{ id: 1, language: 'plaintext', same: true }]);
    expect((await made).text).toBe(body);
  });

  describe('reading an answer', () => {
    const answer = (body: string) => ({ statusCode: 200, statusText: 'OK', headers: { 'Content-Type': 'application/json' }, body });

    it('reads it on the worker, and the body view then gets the text the worker made on the way', async () => {
      vi.useFakeTimers();
      try {
        const worker = new FakeWorker();
        const formatter = formatterWith(() => worker);
        const body = JSON.stringify(Array.from({ length: Math.ceil(WORKER_PIECE_CHARS / 20) }, (_, i) => ({ i, name: `item ${i}` })));
        const text = JSON.stringify(answer(body));
        const read = formatter.readAnswer(bytesOf(text));
        await vi.runAllTimersAsync();
        // the answer's bytes in one message, copied rather than handed over
        expect(worker.pieces).toEqual([expect.objectContaining({ answer: expect.any(ArrayBuffer), mode: 'pretty', last: true })]);
        worker.run(1);
        await vi.runAllTimersAsync();
        expect(await read).toEqual(answer(body));
        const sent = worker.pieces.length;
        expect(await formatter.format(body, 'application/json', 'pretty')).toMatchObject({
          language: 'json',
          text: JSON.stringify(JSON.parse(body), null, 2),
        });
        expect(worker.pieces).toHaveLength(sent);
        // another mode is made anew
        void formatter.format(body, 'application/json', 'compact');
        expect(worker.pieces.length).toBeGreaterThan(sent);
      } finally {
        vi.useRealTimers();
      }
    });

    describe('with a body large enough for its first screen to go ahead', () => {
      const body = JSON.stringify(Array.from({ length: Math.ceil(FIRST_SCREEN_AHEAD_CHARS / 20) }, (_, i) => ({ i, name: `item ${i}` })));
      const pretty = JSON.stringify(JSON.parse(body), null, 2);

      it('settles the answer with the first screen, which the view gets before the whole text', async () => {
        const worker = new FakeWorker();
        const formatter = formatterWith(() => worker);
        const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(body))));
        worker.run(1, 0, 1);
        expect(await read).toEqual(answer(body));
        const firsts: string[] = [];
        const made = formatter.format(body, 'application/json', 'pretty', (first) => firsts.push(first.text));
        await Promise.resolve();
        expect(firsts).toEqual([pretty.split('\n').slice(0, 200).join('\n') + '\n']);
        worker.run(1, 1);
        expect(await made).toMatchObject({ language: 'json', text: pretty });
        // asked again, the body is made anew, and no first screen goes before its whole text
        const again = vi.fn();
        const jobs = worker.jobs.length;
        const remade = formatter.format(body, 'application/json', 'pretty', again);
        await vi.waitFor(() => expect(worker.jobs).toHaveLength(jobs + 1));
        worker.run(worker.jobs.at(-1)!.id);
        expect((await remade).text).toBe(pretty);
        expect(again).not.toHaveBeenCalled();
      });

      it('formats the body inline when the worker stops after the first screen', async () => {
        const worker = new FakeWorker();
        const formatter = formatterWith(() => worker);
        const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(body))));
        worker.run(1, 0, 1);
        await read;
        worker.onerror?.({} as ErrorEvent);
        expect(await formatter.format(body, 'application/json', 'pretty')).toMatchObject({ language: 'json', text: pretty });
      });
    });

    describe('with a body large enough to go ahead raw', () => {
      const items = Math.ceil(RAW_AHEAD_CHARS / 20);
      const body = JSON.stringify(Array.from({ length: items }, (_, i) => ({ i, name: `item ${i}` })));
      const pretty = JSON.stringify(JSON.parse(body), null, 2);

      it('settles the answer before the body is parsed; its first screen and then its text reach the view that took it', async () => {
        const worker = new FakeWorker();
        const formatter = formatterWith(() => worker);
        const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(body))));
        worker.run(1, 0, 1);
        expect(await read).toEqual(answer(body));
        const firsts: string[] = [];
        let whole: string | null = null;
        void formatter.format(body, 'application/json', 'pretty', (first) => firsts.push(first.text)).then((made) => (whole = made.text));
        await Promise.resolve();
        // nothing but the raw body until the worker has parsed it
        expect(firsts).toEqual([]);
        worker.run(1, 1, 2);
        expect(firsts).toEqual([pretty.split('\n').slice(0, 200).join('\n') + '\n']);
        await Promise.resolve();
        expect(whole).toBeNull();
        worker.run(1, 2);
        await vi.waitFor(() => expect(whole).toBe(pretty), { timeout: 20_000 });
      });

      it('gives the raw body as the text, and no first screen, when it proves no JSON past its first screen', async () => {
        const broken = body.slice(0, -1) + ',]';
        const worker = new FakeWorker();
        const formatter = formatterWith(() => worker);
        const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(broken))));
        worker.run(1, 0, 1);
        await read;
        const onFirst = vi.fn();
        const made = formatter.format(broken, 'application/json', 'pretty', onFirst);
        worker.run(1, 1);
        expect(await made).toMatchObject({ language: 'plaintext', text: broken });
        expect(onFirst).not.toHaveBeenCalled();
      });

      it('formats the body inline when the worker stops before the body is parsed', async () => {
        const worker = new FakeWorker();
        const formatter = formatterWith(() => worker);
        const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(body))));
        worker.run(1, 0, 1);
        await read;
        const made = formatter.format(body, 'application/json', 'pretty');
        worker.onerror?.({} as ErrorEvent);
        expect(await made).toMatchObject({ language: 'json', text: pretty });
      });
    });

    it('hands the text it made ahead to a view that asks at once, only in its mode and only once', async () => {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      const body = '[{"a":1}]';
      const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(body))));
      worker.run(1);
      await read;
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(formatter.formatted(body, 'application/json', 'compact')).toBeNull();
      expect(formatter.formatted(body, 'application/json', 'pretty')).toMatchObject({
        language: 'json',
        text: '[\n  {\n    "a": 1\n  }\n]',
      });
      expect(formatter.formatted(body, 'application/json', 'pretty')).toBeNull();
    });

    it('keeps the text it made ahead only until the view takes it, so neither body nor text outlives the view', async () => {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      const body = '[{"a":1}]';
      const read = formatter.readAnswer(bytesOf(JSON.stringify(answer(body))));
      worker.run(1);
      await read;
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect((await formatter.format(body, 'application/json', 'pretty')).text).toBe('[\n  {\n    "a": 1\n  }\n]');
      const sent = worker.pieces.length;
      // the same body asked again (the response shown again after another one) is made anew
      const again = formatter.format(body, 'application/json', 'pretty');
      expect(worker.jobs.at(-1)).toMatchObject({ body, mode: 'pretty' });
      expect(worker.pieces.length).toBeGreaterThan(sent);
      worker.run(worker.jobs.at(-1)!.id);
      expect((await again).text).toBe('[\n  {\n    "a": 1\n  }\n]');
    });

    it('formats the body in the mode the view last asked for', async () => {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      void formatter.format('[1]', '', 'compact');
      void formatter.format('[1]', '', 'copy');
      void formatter.readAnswer(bytesOf(JSON.stringify(answer('[2]'))));
      expect(worker.pieces.at(-1)).toMatchObject({ answer: expect.any(ArrayBuffer), mode: 'compact' });
    });

    it('fails for a text that is no JSON', async () => {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      const read = formatter.readAnswer(bytesOf('{"statusCode": 2'));
      worker.run(1);
      await expect(read).rejects.toBeInstanceOf(SyntaxError);
    });

    it('hands the bytes over, so a worker that fails takes the answer with it', async () => {
      const worker = new FakeWorker();
      const formatter = formatterWith(() => worker);
      const bytes = bytesOf(JSON.stringify(answer('[1]')));
      const read = formatter.readAnswer(bytes);
      expect(worker.transfers).toEqual([[bytes]]);
      worker.onerror?.({} as ErrorEvent);
      await expect(read).rejects.toThrow('The formatting worker stopped before it read the answer');
    });

    it('is read inline without a worker', async () => {
      const formatter = formatterWith(() => null);
      expect(await formatter.readAnswer(bytesOf(JSON.stringify(answer('[1]'))))).toEqual(answer('[1]'));
    });
  });

  it('runs what a failed worker held, and every later job, inline', async () => {
    const worker = new FakeWorker();
    const formatter = formatterWith(() => worker);
    const held = formatter.format('{"a":1}', '', 'pretty');
    worker.onerror?.({} as ErrorEvent);
    expect(worker.terminated).toBe(true);
    expect(await held).toEqual({ id: 1, language: 'json', text: '{\n  "a": 1\n}' });
    expect((await formatter.format('<ab><b/></ab>', 'text/xml', 'pretty')).text).toBe('<ab>\n  <b/>\n</ab>');
    expect(worker.jobs).toHaveLength(1);
  });

  it.each([
    ['no worker on the platform', () => null],
    [
      'a worker that cannot start',
      () => {
        throw new Error('refused');
      },
    ],
  ])('formats inline with %s', async (_name, make) => {
    const formatter = formatterWith(make as () => FormatWorker | null);
    expect(await formatter.format('[1,2]', '', 'compact')).toEqual({ id: 1, language: 'json', text: '[\n1,\n2\n]' });
  });
});
