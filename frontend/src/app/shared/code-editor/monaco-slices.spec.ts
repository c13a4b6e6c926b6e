import { defineSlicedChunk, MONACO_SLICED_CHUNK, SLICE_BUDGET_MS } from './monaco-loader';

type Sliced = (exports: Record<string, unknown>) => Iterator<unknown>;

/** A page whose scripts "load" at once: the sliced chunk's script stores `chunk`, or fails to load. */
function fakePage(chunk: Sliced | 'missing' | 'page') {
  const tasks: number[] = []; // the slices run in each task of the event loop
  const defined: { id: string; deps: string[]; value: unknown }[] = [];
  const scripts: string[] = [];
  const win = {
    fetch: async () => ({
      ok: chunk !== 'missing',
      headers: new Headers({ 'content-type': chunk === 'page' ? 'text/html' : 'text/javascript; charset=utf-8' }),
    }),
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
          if (typeof chunk === 'function') win.__codeEditorSlices[MONACO_SLICED_CHUNK.id] = chunk;
          queueMicrotask(script.onload);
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
    await defineSlicedChunk(page.win as never, () => clock);

    expect(page.scripts).toEqual([MONACO_SLICED_CHUNK.url]);
    expect(ran).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    // 12 ms slices under a 30 ms budget: three per task, then the page gets its turn
    expect(SLICE_BUDGET_MS).toBe(30);
    expect(page.tasks.length).toBe(3);
    expect(page.defined).toEqual([{ id: MONACO_SLICED_CHUNK.id, deps: [], value: Object.fromEntries(ran.map((s) => [`part${s}`, s])) }]);
    expect(page.win.__codeEditorSlices[MONACO_SLICED_CHUNK.id]).toBeUndefined();
  });

  it.each(['missing', 'page'] as const)(
    'defines nothing without the sliced file (%s), so the module loader evaluates the chunk whole',
    async (answer) => {
      const page = fakePage(answer);
      await defineSlicedChunk(page.win as never);
      expect(page.defined).toEqual([]);
      expect(page.scripts).toEqual([]);
    },
  );
});
