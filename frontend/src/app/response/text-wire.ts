import { TextFacts, textFactsOf } from '../shared/code-editor/text-facts';

/**
 * A long text on its way from the worker to the page: as bytes, in pieces whose buffers are handed
 * over rather than copied, each decoded on the page in a task of its own. A string in a message
 * is copied in the one task that receives it, which for a text of some MB holds the page's thread
 * (in WebKit most of all); with it go the facts the editor would otherwise read the whole text for.
 */
export interface WireText {
  readonly pieces: ArrayBuffer[];
  readonly facts: TextFacts;
}

/** Texts of at least this many characters cross as bytes. */
export const WIRE_TEXT_CHARS = 1024 * 1024;
/** Each piece holds about this many characters. */
export const WIRE_PIECE_CHARS = 1024 * 1024;

/** The text's pieces as UTF-8; a surrogate pair never splits across two pieces. */
export function toWire(text: string, pieceChars = WIRE_PIECE_CHARS): WireText {
  const encoder = new TextEncoder();
  const pieces: ArrayBuffer[] = [];
  for (let start = 0; start < text.length;) {
    let end = Math.min(start + pieceChars, text.length);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end++;
    pieces.push(encoder.encode(text.slice(start, end)).buffer as ArrayBuffer);
    start = end;
  }
  return { pieces, facts: textFactsOf(text) };
}

/** Decodes a piece per step; the last step gives the text, joined without a copy of the whole. */
export function* fromWire(wire: WireText): Generator<void, string> {
  const decoder = new TextDecoder();
  let text = '';
  for (let k = 0; k < wire.pieces.length; k++) {
    if (k > 0) yield;
    text += decoder.decode(wire.pieces[k]);
  }
  return text;
}

/** The message's long texts (`text`, `body`) as wire texts under `textWire` and `bodyWire`, and the buffers to hand over. */
export function packTexts<M extends { text?: string; body?: string }>(message: M): { message: M & PackedTexts; transfer: ArrayBuffer[] } {
  const { text, body, ...rest } = message;
  const out: { text?: string; body?: string } & PackedTexts = rest;
  const transfer: ArrayBuffer[] = [];
  const put = (key: 'text' | 'body', value: string | undefined) => {
    if (value === undefined) return;
    if (value.length < WIRE_TEXT_CHARS) {
      out[key] = value;
      return;
    }
    const wire = toWire(value);
    out[key === 'text' ? 'textWire' : 'bodyWire'] = wire;
    transfer.push(...wire.pieces);
  };
  put('text', text);
  put('body', body);
  return { message: out as M & PackedTexts, transfer };
}

export interface PackedTexts {
  textWire?: WireText;
  bodyWire?: WireText;
}
