import type * as Monaco from 'monaco-editor';
import { MonacoApi, TextBufferSource, createLargeModel } from './monaco-loader';
import { TextFacts, takeTextFacts } from './text-facts';

/**
 * A large text's model built over several tasks. Most of what making a model of a long text costs
 * is reading it for its line starts, in one task of 100 ms or more for a body of some MB; here the
 * text is read a piece per step, and the model is made from the pieces read, which takes little.
 */

/** Each step reads about this many characters. */
export const LARGE_MODEL_PIECE_CHARS = 2 * 1024 * 1024;

/** One piece of the text with where its lines start, as the editor's text buffer keeps its pieces. */
export interface TextPiece {
  readonly buffer: string;
  readonly lineStarts: Uint32Array;
}

/** The text read in pieces, and what the editor's text buffer asks to know of all of it. */
export interface PiecedText {
  readonly pieces: TextPiece[];
  readonly lineFeeds: number;
  readonly basicAscii: boolean;
  /** Past basic ASCII the editor checks each line it shows for right-to-left text; this asks it to. */
  readonly mightContainRtl: boolean;
  readonly unusualLineTerminators: boolean;
}

/** The editor's text buffer class, as made with pieces, their line breaks and what they hold. */
export type TextBufferClass = new (
  pieces: TextPiece[],
  bom: string,
  eol: string,
  containsRtl: boolean,
  containsUnusualLineTerminators: boolean,
  isBasicAscii: boolean,
  eolNormalized: boolean,
) => unknown;

const NOT_BASIC_ASCII = /[^\t\n\r\x20-\x7e]/;
const UNUSUAL_LINE_TERMINATORS = /[\u2028\u2029]/;

/**
 * Whether a text can be read in pieces: line feeds alone break its lines (a carriage return would
 * ask the buffer to even out its line breaks) and it starts with no byte-order mark.
 */
export function readableInPieces(text: string, facts: TextFacts | null = null): boolean {
  return !(facts ? facts.carriageReturns : text.indexOf('\r') >= 0) && text.charCodeAt(0) !== 0xfeff;
}

/**
 * Reads the text a piece per step, each piece ending after a line feed where one follows. Facts
 * that came with the text (from the worker that made it) spare each piece its character scan.
 */
export function* readInPieces(
  text: string,
  pieceChars = LARGE_MODEL_PIECE_CHARS,
  facts: TextFacts | null = null,
): Generator<void, PiecedText> {
  const pieces: TextPiece[] = [];
  let lineFeeds = 0;
  let basicAscii = facts?.basicAscii ?? true;
  let unusualLineTerminators = facts?.unusualLineTerminators ?? false;
  for (let start = 0; start < text.length;) {
    let end = Math.min(start + pieceChars, text.length);
    if (end < text.length) {
      const lineFeed = text.indexOf('\n', end - 1);
      end = lineFeed < 0 ? text.length : lineFeed + 1;
    }
    const buffer = text.slice(start, end);
    const starts = [0];
    for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n', at + 1)) starts.push(at + 1);
    lineFeeds += starts.length - 1;
    if (!facts && NOT_BASIC_ASCII.test(buffer)) {
      basicAscii = false;
      unusualLineTerminators ||= UNUSUAL_LINE_TERMINATORS.test(buffer);
    }
    pieces.push({ buffer, lineStarts: Uint32Array.from(starts) });
    start = end;
    if (start < text.length) yield;
  }
  return { pieces, lineFeeds, basicAscii, mightContainRtl: !basicAscii, unusualLineTerminators };
}

/** What the editor's model is made from in place of a string: the text buffer over the pieces. */
export function piecedTextFactory(TextBuffer: TextBufferClass, text: PiecedText): TextBufferSource {
  return {
    /** The editor's `DefaultEndOfLine`: 1 is a line feed; a text without line breaks takes the default. */
    create(defaultEol: number) {
      const eol = text.lineFeeds > 0 || defaultEol === 1 ? '\n' : '\r\n';
      const textBuffer = new TextBuffer(text.pieces, '', eol, text.mightContainRtl, text.unusualLineTerminators, text.basicAscii, true) as {
        dispose(): void;
      };
      return { textBuffer, disposable: textBuffer };
    },
    getFirstLineText(lengthLimit: number): string {
      const first = text.pieces[0]?.buffer ?? '';
      const end = first.indexOf('\n');
      return first.slice(0, end < 0 ? lengthLimit : Math.min(end, lengthLimit));
    },
  };
}

/**
 * The editor's text buffer class, from a model made for the purpose, where it is the class this
 * code knows: seven arguments, and pieces of a buffer and its line starts. Null otherwise.
 */
export function textBufferClassOf(monaco: MonacoApi): TextBufferClass | null {
  const probe = monaco.editor.createModel('a', 'plaintext') as unknown as {
    _buffer?: { constructor: unknown; _pieceTree?: { _buffers?: { buffer?: unknown; lineStarts?: unknown }[] } };
  };
  try {
    const buffer = probe._buffer;
    const piece = buffer?._pieceTree?._buffers?.[1];
    const TextBuffer = buffer?.constructor;
    if (typeof TextBuffer !== 'function' || TextBuffer.length !== 7 || piece?.buffer !== 'a' || !piece.lineStarts) return null;
    return TextBuffer as TextBufferClass;
  } finally {
    (probe as unknown as Monaco.editor.ITextModel).dispose();
  }
}

/**
 * Builds the text's large-file model a step at a time; the last step gives the model. A text
 * that cannot be read in pieces, or an editor whose buffer is not the one this code knows, gets
 * its model in one step, as does a text of one piece.
 */
export function* largeModelInPieces(
  monaco: MonacoApi,
  text: string,
  pieceChars = LARGE_MODEL_PIECE_CHARS,
): Generator<void, Monaco.editor.ITextModel> {
  const facts = takeTextFacts(text);
  const TextBuffer = text.length > pieceChars && readableInPieces(text, facts) ? textBufferClassOf(monaco) : null;
  if (!TextBuffer) return createLargeModel(monaco, text);
  const pieced = yield* readInPieces(text, pieceChars, facts);
  const model = createLargeModel(monaco, piecedTextFactory(TextBuffer, pieced));
  if (model.getValueLength() === text.length && model.getLineCount() === pieced.lineFeeds + 1) return model;
  // not the buffer it seemed: the text in one step after all
  model.dispose();
  return createLargeModel(monaco, text);
}
