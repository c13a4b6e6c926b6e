import { TestBed } from '@angular/core/testing';
import { FormatJob, FormatResult } from './body-format';
import { BodyFormatter, FORMAT_WORKER_FACTORY, FormatWorker } from './body-formatter';

class FakeWorker implements FormatWorker {
  onmessage: ((event: MessageEvent<FormatResult>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  readonly jobs: FormatJob[] = [];
  terminated = false;
  postMessage(job: FormatJob): void {
    this.jobs.push(job);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(job: FormatJob, text: string): void {
    this.onmessage?.({ data: { id: job.id, language: 'json', text } } as MessageEvent<FormatResult>);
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
    worker.answer(worker.jobs[1], 'two');
    worker.answer(worker.jobs[0], 'one');
    expect((await first).text).toBe('one');
    expect((await second).text).toBe('two');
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
