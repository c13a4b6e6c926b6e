// The editor's own text buffer and builder: a model built in pieces must hold what its own build holds.
// @ts-expect-error the editor ships no types for its internal modules
import { PieceTreeTextBufferBuilder } from 'monaco-editor/esm/vs/editor/common/model/pieceTreeTextBuffer/pieceTreeTextBufferBuilder.js';
// @ts-expect-error the editor ships no types for its internal modules
import { PieceTreeTextBuffer } from 'monaco-editor/esm/vs/editor/common/model/pieceTreeTextBuffer/pieceTreeTextBuffer.js';
import { TextBufferClass, largeModelInPieces, piecedTextFactory, readInPieces, readableInPieces } from './large-model';
import type { MonacoApi, TextBufferSource } from './monaco-loader';
import { textFactsOf } from './text-facts';

interface Buffer {
  getLength(): number;
  getLineCount(): number;
  getLinesContent(): string[];
  getEOL(): string;
  mightContainRTL(): boolean;
  mightContainNonBasicASCII(): boolean;
  mightContainUnusualLineTerminators(): boolean;
  getLineContent(line: number): string;
}

function readAll(text: string, pieceChars: number, facts = null as ReturnType<typeof textFactsOf> | null) {
  const steps = readInPieces(text, pieceChars, facts);
  let count = 0;
  for (let next = steps.next(); ; next = steps.next(), count++) if (next.done) return { text: next.value, steps: count };
}

function theEditorsOwn(text: string): Buffer {
  const builder = new PieceTreeTextBufferBuilder();
  builder.acceptChunk(text);
  return builder.finish().create(1).textBuffer;
}

describe('a large model’s text read in pieces', () => {
  it.each([
    [
      'lines of JSON',
      JSON.stringify(
        Array.from({ length: 400 }, (_, i) => ({ i, name: `item ${i}` })),
        null,
        2,
      ),
      512,
    ],
    ['a trailing line feed and empty lines', 'a\n\n\nb\n' + 'c\n'.repeat(300), 64],
    ['one long line', 'x'.repeat(5000), 100],
    ['lines longer than a piece', ('y'.repeat(300) + '\n').repeat(20), 100],
    ['text past basic ASCII, right-to-left and emoji', 'é 日本 שלום 😀 \u0085\n'.repeat(200), 50],
    ['unusual line terminators', 'a\u2028b\u2029c\n'.repeat(100), 40],
    ['a single piece', 'short\ntext', 1000],
  ])('%s: the same lines and flags as the editor’s own build', (_name, text, pieceChars) => {
    expect(readableInPieces(text)).toBe(true);
    const { text: pieced, steps } = readAll(text, pieceChars);
    expect(steps).toBe(pieced.pieces.length - 1);
    expect(pieced.pieces.map((p) => p.buffer).join('')).toBe(text);
    const mine = piecedTextFactory(PieceTreeTextBuffer as TextBufferClass, pieced).create(1).textBuffer as Buffer;
    const own = theEditorsOwn(text);
    expect(mine.getLength()).toBe(own.getLength());
    expect(mine.getLineCount()).toBe(own.getLineCount());
    expect(mine.getLinesContent()).toEqual(own.getLinesContent());
    expect(mine.getEOL()).toBe(own.getEOL());
    expect(mine.mightContainNonBasicASCII()).toBe(own.mightContainNonBasicASCII());
    expect(mine.mightContainUnusualLineTerminators()).toBe(own.mightContainUnusualLineTerminators());
    // where the editor's own build found right-to-left text, this one lets it look for it too
    if (own.mightContainRTL()) expect(mine.mightContainRTL()).toBe(true);
    // the same from the facts that came with the text, without reading it for them
    const facts = textFactsOf(text);
    expect(readableInPieces(text, facts)).toBe(true);
    const told = piecedTextFactory(PieceTreeTextBuffer as TextBufferClass, readAll(text, pieceChars, facts).text).create(1)
      .textBuffer as Buffer;
    expect(told.getLinesContent()).toEqual(own.getLinesContent());
    expect(told.mightContainNonBasicASCII()).toBe(own.mightContainNonBasicASCII());
    expect(told.mightContainUnusualLineTerminators()).toBe(own.mightContainUnusualLineTerminators());
    if (own.mightContainRTL()) expect(told.mightContainRTL()).toBe(true);
  });

  it('takes the default line break for a text without any, as the editor’s own build does', () => {
    const { text } = readAll('no breaks', 4);
    const factory = piecedTextFactory(PieceTreeTextBuffer as TextBufferClass, text);
    expect((factory.create(1).textBuffer as Buffer).getEOL()).toBe('\n');
    expect((factory.create(2).textBuffer as Buffer).getEOL()).toBe('\r\n');
    expect(factory.getFirstLineText(3)).toBe('no ');
  });

  it.each([
    ['carriage returns', 'a\r\nb'],
    ['a byte-order mark', '\ufeffa\nb'],
  ])('leaves a text with %s to the editor’s own build', (_name, text) => {
    expect(readableInPieces(text)).toBe(false);
    expect(readableInPieces(text, textFactsOf(text))).toBe(false);
  });
});

describe('largeModelInPieces', () => {
  /** An editor whose models hold the editor's own text buffer, made from a text or from a source in its place. */
  function editorWith(ownBuffer: boolean) {
    const made: (string | TextBufferSource)[] = [];
    const createModel = (value: string | TextBufferSource) => {
      made.push(value);
      const buffer = (typeof value === 'string' ? theEditorsOwn(value) : value.create(1).textBuffer) as Buffer;
      return {
        ...(ownBuffer ? { _buffer: buffer } : {}),
        lines: () => buffer.getLinesContent(),
        getValueLength: () => buffer.getLength(),
        getLineCount: () => buffer.getLineCount(),
        dispose: vi.fn(),
      };
    };
    return { monaco: { editor: { createModel } } as unknown as MonacoApi, made };
  }
  const text = Array.from({ length: 500 }, (_, i) => `  "line ${i}": ${i},`).join('\n');

  function build(monaco: MonacoApi, pieceChars: number) {
    const steps = largeModelInPieces(monaco, text, pieceChars);
    let count = 0;
    for (let next = steps.next(); ; next = steps.next(), count++) {
      if (next.done) return { model: next.value as unknown as { lines(): string[] }, steps: count };
    }
  }

  it('reads a long text a piece per step and makes its model from the pieces', () => {
    const { monaco, made } = editorWith(true);
    const { model, steps } = build(monaco, 1000);
    expect(steps).toBeGreaterThan(5);
    expect(model.lines()).toEqual(text.split('\n'));
    // the probe for the buffer class, then the model from the pieces: the text is never read whole
    expect(made.filter((m) => typeof m === 'string' && m !== '')).toEqual(['a']);
  });

  it('makes the model from the text in one step where the editor’s buffer is not the one it knows', () => {
    const { monaco, made } = editorWith(false);
    const { model, steps } = build(monaco, 1000);
    expect(steps).toBe(0);
    expect(model.lines()).toEqual(text.split('\n'));
    expect(made.at(-1)).toBe(text);
  });
});
