import { expect, test } from '@playwright/test';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
// eslint-disable-next-line @typescript-eslint/no-require-imports -- a build script in plain CommonJS
const { sliceChunk, sliceEditor } = require('../../scripts/slice-code-editor.cjs') as {
  sliceChunk(text: string, chars?: number): { id: string; script: string; slices: number };
  sliceEditor(source: string, target: string): { manifest: unknown; slices: number };
};

// The build's sliced form of the code editor's main chunk must give the same module as the chunk
// evaluated whole. Runs in Node, without a page.

type Sliced = (exports: Record<string, unknown>) => Iterator<unknown>;

/** Every kind of top-level statement the bundler writes, each reading names of the others. */
const MODULE = `define("vs/editor.api-test", ["exports"], (function (so) {
  "use strict";
  var hoisted, counted = 0;
  const seq = (counted++, counted + 10), { a, b: [c, d = 4], ...rest } = { a: 1, b: [3], e: 5, f: 6 }, [first, , third] = [7, 8, 9];
  let later;
  function reads() { return later + describe(); }
  class Base { static made = counted; value() { return a + c + d; } }
  class Child extends Base { value() { return super.value() * 2; } }
  for (let i = 0; i < 3; i++) counted += i;
  if (counted > 0) { hoisted = 'yes'; }
  later = new Child().value();
  function describe() { return ':' + hoisted; }
  so.result = { seq, a, c, d, rest, first, third, counted, made: Base.made, reads: reads(), hoisted };
  so.lazy = () => later;
}));`;

function evaluateWhole(text: string): Record<string, unknown> {
  const exports: Record<string, unknown> = {};
  new Function('define', text)((_id: string, _deps: string[], factory: (so: Record<string, unknown>) => void) => factory(exports));
  return exports;
}

function evaluateSliced(script: string, id: string): { exports: Record<string, unknown>; pauses: number } {
  const self: { __codeEditorSlices?: Record<string, Sliced> } = {};
  new Function('self', script)(self);
  const exports: Record<string, unknown> = {};
  const steps = self.__codeEditorSlices![id](exports);
  let pauses = 0;
  while (!steps.next().done) pauses++;
  return { exports, pauses };
}

test('the sliced chunk gives the same module as the chunk evaluated whole, pausing between slices', () => {
  const whole = evaluateWhole(MODULE);
  for (const sliceChars of [1, 80, 1_000_000]) {
    const { id, script, slices } = sliceChunk(MODULE, sliceChars);
    expect(id).toBe('vs/editor.api-test');
    const { exports, pauses } = evaluateSliced(script, id);
    expect(exports['result']).toEqual(whole['result']);
    expect((exports['lazy'] as () => unknown)()).toBe((whole['lazy'] as () => unknown)());
    expect(pauses).toBe(slices - 1);
    if (sliceChars === 1) expect(slices).toBeGreaterThan(8);
  }
});

test('refuses a chunk of another shape', () => {
  expect(() => sliceChunk('define("x", ["require", "exports"], function (r, so) {});')).toThrow('one-module define');
  expect(() => sliceChunk('console.log(1);')).toThrow('one-module define');
});

test.describe('the slicer on an editor build folder', () => {
  let dir: string;
  test.beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), 'slicer-'));
    mkdirSync(join(dir, 'vs', 'assets'), { recursive: true });
    writeFileSync(join(dir, 'vs', 'editor.api-N3wHash.js'), MODULE.replace('vs/editor.api-test', 'vs/editor.api-N3wHash'));
    for (const worker of ['json.worker-J1.js', 'editor.worker-E2.js', 'css.worker-C3.js'])
      writeFileSync(join(dir, 'vs', 'assets', worker), '');
  });
  test.afterEach(() => rmSync(dir, { recursive: true, force: true }));

  test('writes the sliced chunk and the manifest of this version’s names, and drops an older version’s files', () => {
    const target = join(dir, 'slices');
    mkdirSync(target);
    writeFileSync(join(target, 'editor.api-0ldHash.js'), '');
    sliceEditor(join(dir, 'vs'), target);
    expect(readdirSync(target).sort()).toEqual(['editor.api-N3wHash.js', 'manifest.json']);
    expect(JSON.parse(readFileSync(join(target, 'manifest.json'), 'utf8'))).toEqual({
      chunk: { id: 'vs/editor.api-N3wHash', file: 'editor.api-N3wHash.js' },
      workers: { json: 'json.worker-J1.js', editor: 'editor.worker-E2.js' },
    });
  });

  test('fails the build on a version that lacks a worker it names', () => {
    rmSync(join(dir, 'vs', 'assets', 'json.worker-J1.js'));
    expect(() => sliceEditor(join(dir, 'vs'), join(dir, 'slices'))).toThrow('expected one JSON worker');
  });
});
