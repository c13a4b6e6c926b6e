import { EDITOR_FONT, MonacoApi, warmUpEditor } from './monaco-loader';

/** A page whose tasks are counted, and an editor that notes in which task each of its calls came. */
function fakePage(dark: boolean) {
  let task = 0;
  const calls: [number, string, unknown?][] = [];
  const win = {
    setTimeout: (run: () => void) =>
      setTimeout(() => {
        task++;
        run();
      }, 0),
    document: document,
  };
  document.documentElement.classList.toggle('dark', dark);
  const note = (name: string, arg?: unknown) => calls.push([task, name, arg]);
  const monaco = {
    editor: {
      createModel: (text: string, language: string) => {
        note('createModel', `${language}:${text}`);
        return { dispose: () => undefined };
      },
      defineTheme: (name: string) => note('defineTheme', name),
      setTheme: (name: string) => note('setTheme', name),
      create: (host: HTMLElement, options: Record<string, unknown>) => {
        note('create', {
          inPage: host.isConnected,
          model: options['model'],
          fontSize: options['fontSize'],
          fontFamily: options['fontFamily'],
        });
        return { dispose: () => note('dispose') };
      },
    },
  } as unknown as MonacoApi;
  return { win: win as unknown as Window, monaco, calls, task: () => task };
}

describe('warmUpEditor', () => {
  afterEach(() => document.documentElement.classList.remove('dark'));

  it.each([
    [false, 'ql-light'],
    [true, 'ql-dark'],
  ])('makes ready the services, the themes, the JSON language and the font a task each, then returns (dark %s)', async (dark, theme) => {
    const page = fakePage(dark);
    await warmUpEditor(page.win, page.monaco);
    const tasks = page.calls.map(([task]) => task);
    expect(page.calls.map(([task, name, arg]) => [task, name, arg])).toEqual([
      // the services first: defining a theme would make them in its own task
      [tasks[0], 'createModel', 'plaintext:'],
      [tasks[1], 'defineTheme', 'ql-dark'],
      [tasks[1], 'defineTheme', 'ql-light'],
      [tasks[1], 'setTheme', theme],
      [tasks[4], 'createModel', 'json:{}'],
      [tasks[5], 'create', { inPage: true, model: null, ...EDITOR_FONT }],
      [tasks[5], 'dispose', undefined],
    ]);
    // none in the caller's task, the locale step between the services and the themes, each in a task of its own
    expect(new Set([tasks[0], tasks[1], tasks[4], tasks[5]]).size).toBe(4);
    expect(tasks[0]).toBeGreaterThan(0);
    expect(tasks[1]).toBe(tasks[0] + 2);
    // and the caller goes on in a task after the last
    expect(page.task()).toBeGreaterThan(tasks[5]);
    expect(document.body.querySelectorAll('div[style*="-10000px"]')).toHaveLength(0);
  });
});
