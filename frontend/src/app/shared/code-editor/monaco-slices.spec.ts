import { defineSlicedChunk, MONACO_MANIFEST_URL, MonacoManifest, readMonacoManifest, SLICE_BUDGET_MS } from './monaco-loader';

const FILES: MonacoManifest = {
  chunk: { id: 'vs/editor.api-AbC123', file: 'editor.api-AbC123.js' },
  workers: { json: 'json.worker-X1.js', editor: 'editor.worker-Y2.js' },
};

type Sliced = (exports: Record<string, unknown>) => Iterator<unknown>;

/** A page whose scripts "load" at once: the sliced chunk's script stores `chunk`, or fails to load. */
function fakePage(chunk: Sliced | 'missing') {
  const tasks: number[] = []; // the slices run in each task of the event loop
  const defined: { id: string; deps: string[]; value: unknown }[] = [];
  const scripts: string[] = [];
  const win = {
    __codeEditorSlices: {} as Record<string, Sliced>,
    define: (id: string, deps: string[], factory: () => unknown) => defined.push({ id, deps, value: factory() }),
    setTimeout: (run: () => void) => {
      tasks.push(0);
      return setTimeout(run, 0);
    },
    document: {
      createElement: () => ({}) as { src?: string; onload?: () => void; onerror?: () => void },
      head: {
        appendChild: (script: { src: string; onload: () => void; onerror: () => void }) => {
          scripts.push(script.src);
          if (typeof chunk === 'function') win.__codeEditorSlices[FILES.chunk.id] = chunk;
          queueMicrotask(typeof chunk === 'function' ? script.onload : script.onerror);
        },
      },
    },
  };
  return { win, tasks, defined, scripts };
}

describe('defineSlicedChunk', () => {
  it('runs the slices within the budget of each task and defines the module with their exports', async () => {
    let clock = 0;
    const ran: number[] = [];
    const chunk = function* (exports: Record<string, unknown>) {
      for (let slice = 0; slice < 10; slice++) {
        clock += 12; // each slice costs 12 ms
        ran.push(slice);
        exports[`part${slice}`] = slice;
        if (slice < 9) yield;
      }
    };
    const page = fakePage(chunk);
    expect(await defineSlicedChunk(page.win as never, FILES, () => clock)).toBe(true);

    expect(page.scripts).toEqual(['assets/monaco/slices/editor.api-AbC123.js']);
    expect(ran).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    // 12 ms slices under a 30 ms budget: three per task, then the page gets its turn
    expect(SLICE_BUDGET_MS).toBe(30);
    expect(page.tasks.length).toBe(3);
    expect(page.defined).toEqual([{ id: FILES.chunk.id, deps: [], value: Object.fromEntries(ran.map((s) => [`part${s}`, s])) }]);
    expect(page.win.__codeEditorSlices[FILES.chunk.id]).toBeUndefined();
  });

  it.each([
    ['no manifest', null, fakePage(function* () {})],
    ['a sliced file that fails to load', FILES, fakePage('missing')],
  ] as const)('defines nothing with %s, so the module loader evaluates the chunk whole, and says so', async (_, files, page) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      expect(await defineSlicedChunk(page.win as never, files)).toBe(false);
      expect(page.defined).toEqual([]);
      expect(page.scripts).toEqual(files ? ['assets/monaco/slices/editor.api-AbC123.js'] : []);
      expect(warn).toHaveBeenCalledTimes(1);
    } finally {
      warn.mockRestore();
    }
  });
});

describe('readMonacoManifest', () => {
  const answering = (status: number, type: string, body: string) => ({
    fetch: vi.fn(async () => new Response(body, { status, headers: { 'content-type': type } })),
  });

  it('reads the names the build wrote', async () => {
    const win = answering(200, 'application/json', JSON.stringify(FILES));
    expect(await readMonacoManifest(win as never)).toEqual(FILES);
    expect(win.fetch).toHaveBeenCalledWith(MONACO_MANIFEST_URL);
  });

  it.each([
    ['a build without it (the page answers)', answering(200, 'text/html', '<!doctype html>')],
    ['an error', answering(404, 'application/json', '{}')],
    ['a manifest without the workers', answering(200, 'application/json', JSON.stringify({ chunk: FILES.chunk }))],
    [
      'a file name that leaves the folder',
      answering(200, 'application/json', JSON.stringify({ ...FILES, workers: { ...FILES.workers, json: '../x.js' } })),
    ],
    ['an empty manifest', answering(200, 'application/json', 'null')],
    ['a failed fetch', { fetch: async () => Promise.reject(new TypeError('offline')) }],
  ])('gives null for %s', async (_, win) => {
    expect(await readMonacoManifest(win as never)).toBeNull();
  });
});
