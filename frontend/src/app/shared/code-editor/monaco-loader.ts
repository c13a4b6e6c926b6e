import type * as Monaco from 'monaco-editor';
import { JSON_VIEW_LANGUAGE, jsonTokensProvider } from './json-tokens';
import { keepStylesFreeOfDataUrls, prepareEditorStyles } from './monaco-csp';

export type MonacoApi = typeof Monaco;

const MONACO_BASE = 'assets/monaco/vs';
const EDITOR_STYLES_MODULE = 'vs/editor/editor.main.css';

/**
 * What the build's slicer (scripts/slice-code-editor.cjs) writes beside the sliced chunk: the
 * content-hashed names of this version's main chunk and workers, which change on every upgrade.
 */
export const MONACO_MANIFEST_URL = 'assets/monaco/slices/manifest.json';
const MONACO_SLICES = 'assets/monaco/slices';

export interface MonacoManifest {
  /** The main chunk's module id and its sliced file under assets/monaco/slices. */
  chunk: { id: string; file: string };
  /**
   * Worker scripts under the editor's assets folder. The editor's own factory wraps them in
   * blob: URLs, which the host's script-src 'self' refuses; same-origin URLs pass.
   */
  workers: { json: string; editor: string };
}

/** How long one slice of the editor's evaluation may keep the main thread. */
export const SLICE_BUDGET_MS = 30;

type SlicedChunk = (exports: Record<string, unknown>) => Iterator<unknown>;

interface AmdDefine {
  (id: string, deps: string[], factory: () => unknown): void;
}

interface AmdRequire {
  (deps: string[], onLoad: () => void, onError?: (err: unknown) => void): void;
  config(config: { paths: Record<string, string> }): void;
}

type MonacoWindow = Window & {
  monaco?: MonacoApi;
  require?: AmdRequire;
  define?: AmdDefine;
  __codeEditorSlices?: Record<string, SlicedChunk>;
  MonacoEnvironment?: Monaco.Environment;
};

let loading: Promise<MonacoApi> | null = null;
/** An editor has been made in the page since it loaded; none needs warming up then. */
let editorMade = false;
const blobUrls = new Map<string, string>();
const createBlobUrl = (blob: Blob) => URL.createObjectURL(blob);
let rewriteStyles: (() => void) | null = null;

export function defineMonacoThemes(monaco: MonacoApi): void {
  monaco.editor.defineTheme('ql-dark', {
    base: 'vs-dark',
    inherit: true,
    rules: [],
    colors: { 'editor.background': '#1e2129' },
  });
  monaco.editor.defineTheme('ql-light', {
    base: 'vs',
    inherit: true,
    rules: [],
    colors: { 'editor.background': '#ffffff' },
  });
}

/**
 * JSON is coloured by our own line tokenizer in place of the editor's: the same tokens, without the
 * garbage the editor's makes on every line. Set before the language's first use, which is when the
 * editor's JSON support registers its providers.
 *
 * A long read-only JSON body gets a language of its own, coloured alike, that is tokenised only
 * where it is shown: the editor would otherwise tokenise every line in the background and keep
 * each line's tokens, tens of megabytes for a long body, which the page's engine holds on to long
 * after the body is gone. A tokenizer that brings its own background tokenizer is left to it; the
 * long view's does nothing, so the lines on screen are tokenised as they are shown, from the
 * nearest less-indented lines above them (for JSON, the exact state).
 */
export function colourJsonLines(monaco: MonacoApi): void {
  const json = monaco.json.jsonDefaults;
  json.setModeConfiguration({ ...json.modeConfiguration, tokens: false });
  monaco.languages.setTokensProvider('json', jsonTokensProvider);
  monaco.languages.register({ id: JSON_VIEW_LANGUAGE });
  const support = registeredSupport(JSON_VIEW_LANGUAGE, () => monaco.languages.setTokensProvider(JSON_VIEW_LANGUAGE, jsonTokensProvider));
  if (support) support.createBackgroundTokenizer = () => ({ dispose() {}, requestTokens() {} });
  monaco.languages.setLanguageConfiguration(JSON_VIEW_LANGUAGE, {
    brackets: [
      ['{', '}'],
      ['[', ']'],
    ],
  });
}

/** What the editor asks of a language's tokenizer beyond its published types. */
interface TokenizationSupport {
  createBackgroundTokenizer?: () => { dispose(): void; requestTokens(): void };
}

/**
 * The editor keeps its tokenizers in a map by language, out of reach of its API: the one `register`
 * puts there for `language` is caught on its way in.
 */
function registeredSupport(language: string, register: () => unknown): TokenizationSupport | null {
  const set = Map.prototype.set;
  let caught: TokenizationSupport | null = null;
  Map.prototype.set = function (this: Map<unknown, unknown>, key: unknown, value: unknown) {
    if (key === language && typeof (value as { tokenize?: unknown } | null)?.tokenize === 'function') caught = value as TokenizationSupport;
    return set.call(this, key, value);
  };
  try {
    register();
  } finally {
    Map.prototype.set = set;
  }
  return caught;
}

function workerEnvironment(files: MonacoManifest): Monaco.Environment {
  return {
    getWorker: (_workerId: string, label: string) =>
      new Worker(`${MONACO_BASE}/assets/${label === 'json' ? files.workers.json : files.workers.editor}`, { name: label }),
  };
}

const FILE_NAME = /^[\w.-]+\.js$/;

/**
 * The build's manifest, or null where the build wrote none: a server that does not have it
 * answers with the page (the fallback of unknown paths) or an error.
 */
export async function readMonacoManifest(win: Window): Promise<MonacoManifest | null> {
  try {
    const answer = await win.fetch(MONACO_MANIFEST_URL);
    if (!answer.ok || !/json/i.test(answer.headers.get('content-type') ?? '')) return null;
    const files = (await answer.json()) as Partial<MonacoManifest> | null;
    const names = [files?.chunk?.file, files?.workers?.json, files?.workers?.editor];
    const wellFormed = names.every((n) => typeof n === 'string' && FILE_NAME.test(n)) && /^vs\/[\w.-]+$/.test(String(files?.chunk?.id));
    return wellFormed ? (files as MonacoManifest) : null;
  } catch {
    return null;
  }
}

/**
 * The editor's style sheet, cleared of data: URLs and offered to the module loader as a blob:
 * URL; its icon font is registered from its bytes. Without it (a failed fetch) the editor
 * loads its own sheet, and only its icons and images stay blocked.
 */
async function prepareStyles(amd: AmdRequire): Promise<void> {
  try {
    const answer = await fetch(`${MONACO_BASE}/editor/editor.main.css`);
    if (!answer.ok) return;
    const { css, iconFont } = prepareEditorStyles(await answer.text(), blobUrls, createBlobUrl);
    amd.config({ paths: { [EDITOR_STYLES_MODULE]: createBlobUrl(new Blob([css], { type: 'text/css' })) } });
    if (iconFont && typeof FontFace !== 'undefined') {
      const face = new FontFace('codicon', iconFont, { display: 'block' });
      await face.load();
      document.fonts.add(face);
    }
  } catch (err) {
    console.error('Code editor styles could not be prepared', err);
  }
}

function loadScript(doc: Document, src: string): Promise<boolean> {
  return new Promise((resolve) => {
    const script = doc.createElement('script');
    script.src = src;
    script.onload = () => resolve(true);
    script.onerror = () => resolve(false);
    doc.head.appendChild(script);
  });
}

/** The next task of the event loop, past rendering and input waiting in between. */
function nextTask(win: Window): Promise<void> {
  return new Promise((resolve) => win.setTimeout(resolve, 0));
}

/**
 * Evaluates the sliced main chunk a slice at a time and hands its exports to the module loader,
 * which then finds the module defined. Without the sliced file nothing is defined and the loader
 * evaluates the chunk whole: one long task, so it says so. Resolves whether it sliced.
 */
export async function defineSlicedChunk(
  win: MonacoWindow,
  files: MonacoManifest | null,
  now: () => number = () => performance.now(),
): Promise<boolean> {
  const chunk =
    files && (await loadScript(win.document, `${MONACO_SLICES}/${files.chunk.file}`))
      ? win.__codeEditorSlices?.[files.chunk.id]
      : undefined;
  if (!files || !chunk || !win.define) {
    console.warn('The code editor has no sliced build here and loads in one long task');
    return false;
  }
  const exports: Record<string, unknown> = {};
  const steps = chunk(exports);
  for (let done = false; !done;) {
    const start = now();
    while (!(done = !!steps.next().done) && now() - start < SLICE_BUDGET_MS);
    if (!done) await nextTask(win);
  }
  delete win.__codeEditorSlices![files.chunk.id];
  win.define(files.chunk.id, [], () => exports);
  return true;
}

/** The editor rejects its own cancelled work (a superseded suggestion or hover) and leaves it unhandled. */
export function isEditorCancellation(reason: unknown): boolean {
  const err = reason as { name?: unknown; message?: unknown } | null;
  return !!err && err.name === 'Canceled' && err.message === 'Canceled';
}

type ZoneGlobal = Record<string, unknown> & { __symbol__(name: string): string };
type UncaughtHandler = (this: unknown, error: unknown) => void;

/**
 * The editor abandons superseded work (a suggestion or a hover) with rejections that its own
 * async code adopts a turn later; zone.js reports each of them as uncaught. Zone's report is
 * taken over once the editor is in the page: every other uncaught rejection is still written
 * to the console and handed on as before, only the editor's cancellations are dropped.
 */
function quietEditorCancellations(win: Window): void {
  const zone = (win as unknown as { Zone?: ZoneGlobal }).Zone;
  if (!zone || typeof zone.__symbol__ !== 'function') return;
  const handlerKey = zone.__symbol__('unhandledPromiseRejectionHandler');
  const original = zone[handlerKey] as UncaughtHandler | undefined;
  zone[zone.__symbol__('ignoreConsoleErrorUncaughtError')] = true;
  zone[handlerKey] = function (this: unknown, error: unknown) {
    const reason = (error as { rejection?: unknown } | null)?.rejection ?? error;
    if (isEditorCancellation(reason)) return;
    console.error(error);
    original?.call(this, error);
  } satisfies UncaughtHandler;
}

/** The one promise that resolves once the code editor is in the page. */
export function loadMonaco(): Promise<MonacoApi> {
  if (loading) return loading;
  const win = window as MonacoWindow;
  quietEditorCancellations(win);
  loading = new Promise<MonacoApi>((resolve) => {
    if (win.monaco) {
      defineMonacoThemes(win.monaco);
      resolve(win.monaco);
      return;
    }
    // Read while the module loader loads; nothing needs it before.
    const manifest = readMonacoManifest(win);
    const script = document.createElement('script');
    script.src = `${MONACO_BASE}/loader.js`;
    script.onload = async () => {
      const amd = win.require!;
      amd.config({ paths: { vs: MONACO_BASE } });
      await prepareStyles(amd);
      rewriteStyles = keepStylesFreeOfDataUrls(document, blobUrls, createBlobUrl);
      const files = await manifest;
      if (files) win.MonacoEnvironment = workerEnvironment(files);
      await defineSlicedChunk(win, files);
      amd(['vs/editor/editor.main'], () => {
        // The editor module installs its own blob-URL worker factory when it loads. Without the
        // manifest the workers' names are unknown and the editor runs their work on the page.
        if (files) win.MonacoEnvironment = workerEnvironment(files);
        const monaco = win.monaco!;
        colourJsonLines(monaco);
        // not in the task that evaluated the last modules: a waiting editor would be made in it
        void warmUpEditor(win, monaco).then(() => {
          monaco.editor.onDidCreateEditor(() => (editorMade = true));
          resolve(monaco);
        });
      });
    };
    document.head.appendChild(script);
  });
  return loading;
}

/** The font of every editor; the editor measures a font once per page, on the first editor that uses it. */
export const EDITOR_FONT = { fontSize: 13, fontFamily: "'JetBrains Mono', monospace" } as const;

/** An element off screen to make a warm-up editor in; removed with the editor. */
function offScreenHost(win: Window): HTMLElement {
  const host = win.document.createElement('div');
  host.style.cssText = 'position:absolute;left:-10000px;top:0;width:200px;height:100px;visibility:hidden';
  win.document.body.appendChild(host);
  return host;
}

/** Makes an editor off screen and drops it again; without a model it builds no view. */
function makeAndDrop(win: Window, monaco: MonacoApi, options: Monaco.editor.IStandaloneEditorConstructionOptions): void {
  const host = offScreenHost(win);
  try {
    monaco.editor.create(host, { readOnly: true, automaticLayout: false, ...EDITOR_FONT, ...options }).dispose();
  } finally {
    host.remove();
  }
}

/**
 * Makes ready, a step per task, what the first editor's creation would otherwise make in one: the
 * editor's services (made on first use), the page's locale data (loaded by its first number
 * format, which the editor's unicode highlighting asks for after its first render), the themes
 * and the page's one as the settings put it on the root element, the JSON language, and the
 * editors' font, measured by an editor without a model. Returns in a task after them.
 */
export async function warmUpEditor(win: Window, monaco: MonacoApi): Promise<void> {
  const steps = [
    () => monaco.editor.createModel('', 'plaintext').dispose(),
    () => new Intl.NumberFormat().resolvedOptions(),
    () => {
      defineMonacoThemes(monaco);
      monaco.editor.setTheme(win.document.documentElement.classList.contains('dark') ? 'ql-dark' : 'ql-light');
    },
    () => monaco.editor.createModel('{}', 'json').dispose(),
    () => makeAndDrop(win, monaco, { model: null }),
  ];
  for (const step of steps) {
    await nextTask(win);
    step();
  }
  await nextTask(win);
}

type IdleWindow = Window & { requestIdleCallback?: (run: () => void, options?: { timeout: number }) => number };

/** How long start-up may keep the page busy before the editor is loaded anyway. */
export const PRELOAD_IDLE_TIMEOUT_MS = 3000;

let preloading = false;

/**
 * Loads the code editor once the page is idle after start, then makes and drops one editor with
 * a text off screen, so the first response meets a ready editor instead of a second-long load;
 * unless an editor was made meanwhile.
 */
export function preloadMonacoWhenIdle(win: Window = window): void {
  if (preloading) return;
  preloading = true;
  const idle = win as IdleWindow;
  const whenIdle = (run: () => void) =>
    idle.requestIdleCallback ? idle.requestIdleCallback(run, { timeout: PRELOAD_IDLE_TIMEOUT_MS }) : win.setTimeout(run, 0);
  whenIdle(() => {
    loadMonaco().then((monaco) => whenIdle(() => editorMade || makeAndDrop(win, monaco, { value: '{}', language: 'json' })));
  });
}

/** What makes the text buffer of a model, in place of its text: the editor's own factory interface. */
export interface TextBufferSource {
  create(defaultEol: number): { textBuffer: unknown; disposable: unknown };
  getFirstLineText(lengthLimit: number): string;
}

/** The editor's model class, with the limits past which a model it makes is a large file. */
interface ModelClass {
  LARGE_FILE_SIZE_THRESHOLD?: unknown;
  LARGE_FILE_LINE_COUNT_THRESHOLD?: unknown;
}

/**
 * A plain-text model that the editor treats as a large file, whatever its length: no tokens, no
 * folding and no wrapping, so neither building nor laying it out grows with more than its line
 * count. The editor offers no option for its limits; they are lowered for this one model only.
 * Where the model class does not hold them, the model is an ordinary plain-text one.
 */
export function createLargeModel(monaco: MonacoApi, text: string | TextBufferSource): Monaco.editor.ITextModel {
  const probe = monaco.editor.createModel('', 'plaintext');
  const model = probe.constructor as ModelClass;
  probe.dispose();
  const size = model.LARGE_FILE_SIZE_THRESHOLD;
  const lines = model.LARGE_FILE_LINE_COUNT_THRESHOLD;
  // the editor's model takes a text buffer's source where its API names a string
  const value = text as string;
  if (typeof size !== 'number' || typeof lines !== 'number') return monaco.editor.createModel(value, 'plaintext');
  model.LARGE_FILE_SIZE_THRESHOLD = -1;
  model.LARGE_FILE_LINE_COUNT_THRESHOLD = 0;
  try {
    return monaco.editor.createModel(value, 'plaintext');
  } finally {
    model.LARGE_FILE_SIZE_THRESHOLD = size;
    model.LARGE_FILE_LINE_COUNT_THRESHOLD = lines;
  }
}

/** Rewrites data: URLs that the editor has just written into its theme styles. */
export function settleEditorStyles(): void {
  rewriteStyles?.();
}

/** Forgets the shared promise; only tests need a fresh page. */
export function resetMonacoLoader(): void {
  loading = null;
  editorMade = false;
  preloading = false;
}
