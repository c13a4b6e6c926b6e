import type { ProxyResponse } from '../core/models';
import { FIRST_SCREEN_LINES } from '../shared/code-editor/text-feed';
import { prettyJsonHead } from './json-head';
import type { WireText } from './text-wire';

/** A body parsed as JSON; `null` stands for "not JSON", so a JSON null stays representable. */
export interface ParsedJson {
  readonly value: unknown;
}

export type BodyLanguage = 'json' | 'xml' | 'plaintext';

export type ResponseStatusClass = '1xx' | '2xx' | '3xx' | '4xx' | '5xx' | 'error';

export function parseJsonBody(body: string | null | undefined): ParsedJson | null {
  if (!body) return null;
  try {
    return { value: JSON.parse(body) };
  } catch {
    return null;
  }
}

/** The value of the first header of that lower-case name in any letter case, else "". */
export function headerOf(headers: Record<string, string> | null | undefined, lowerCaseName: string): string {
  if (!headers) return '';
  for (const name of Object.keys(headers)) {
    if (name.toLowerCase() === lowerCaseName) return String(headers[name] ?? '');
  }
  return '';
}

/** The value of the first header named content-type in any letter case, else "". */
export function contentTypeOf(headers: Record<string, string> | null | undefined): string {
  return headerOf(headers, 'content-type');
}

export function bodyLanguageOf(body: string, contentType: string, parsed: ParsedJson | null): BodyLanguage {
  if (!body) return 'plaintext';
  if (contentType.includes('xml')) return 'xml';
  return parsed ? 'json' : 'plaintext';
}

export function prettyJson(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

/** One top-level item per line, each item as minimal JSON. */
export function compactJson(value: unknown): string {
  if (Array.isArray(value)) {
    if (value.length === 0) return '[]';
    return '[\n' + value.map((item) => JSON.stringify(item)).join(',\n') + '\n]';
  }
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value);
    if (keys.length === 0) return '{}';
    const record = value as Record<string, unknown>;
    return '{\n' + keys.map((k) => JSON.stringify(k) + ':' + JSON.stringify(record[k])).join(',\n') + '\n}';
  }
  return JSON.stringify(value);
}

const LINE_TERMINATORS = new Set(['\n', '\r', '\u2028', '\u2029']);
const WORD_CHARACTER = /\w/;
const STARTS_WITH_CLOSE = /^<\/\w/;
const OPENS = /^<\w[^>]*[^/]>.*$/;
const SELF_CLOSES = /^<\w[^>]*\/>/;

/**
 * Whether the piece is some text followed by a closing tag at its very end, as /.+<\/\w[^>]*>$/
 * says. That pattern, unanchored, backtracks quadratically over a long tagless text, which froze
 * the page on large bodies; this scan is linear.
 */
export function closesAtEnd(piece: string): boolean {
  const last = piece.length - 1;
  if (last < 0 || piece[last] !== '>') return false;
  // The closing tag holds no ">" before its last character, so it starts after the previous one.
  const from = piece.lastIndexOf('>', last - 1) + 1;
  for (let k = Math.max(from, 1); k <= last - 3; k++) {
    if (piece[k] === '<' && piece[k + 1] === '/' && WORD_CHARACTER.test(piece[k + 2]) && !LINE_TERMINATORS.has(piece[k - 1])) {
      return true;
    }
  }
  return false;
}

export function prettyXml(body: string): string {
  try {
    const pieces = body.replace(/></g, '>\r\n<').split('\r\n');
    let depth = 0;
    let out = '';
    for (const piece of pieces) {
      let indent = depth;
      if (closesAtEnd(piece)) {
        // text followed by its closing tag: depth unchanged
      } else if (STARTS_WITH_CLOSE.test(piece)) {
        if (depth > 0) depth -= 1;
        indent = depth;
      } else if (OPENS.test(piece) && !SELF_CLOSES.test(piece)) {
        depth += 1;
      }
      out += '  '.repeat(indent) + piece + '\n';
    }
    return out.trim();
  } catch {
    return body;
  }
}

export function compactXml(body: string): string {
  return body.replace(/>\s+</g, '><').trim();
}

/** The text the body view shows. */
export function formatBody(body: string, language: BodyLanguage, pretty: boolean, parsed: ParsedJson | null): string {
  if (!body) return '';
  if (language === 'json' && parsed) return pretty ? prettyJson(parsed.value) : compactJson(parsed.value);
  if (language === 'xml') return pretty ? prettyXml(body) : compactXml(body);
  return body;
}

/** What Copy puts on the clipboard: pretty JSON whatever the view shows, else the raw body. */
export function copyTextOf(body: string, parsed: ParsedJson | null): string {
  return parsed ? prettyJson(parsed.value) : body;
}

export function responseStatusClass(statusCode: number | null | undefined): ResponseStatusClass {
  const code = statusCode ?? 0;
  if (code === 0) return 'error';
  if (code >= 500) return '5xx';
  if (code >= 400) return '4xx';
  if (code >= 300) return '3xx';
  if (code >= 200) return '2xx';
  if (code >= 100) return '1xx';
  return '2xx';
}

export function formatResponseSize(sizeBytes: number | null | undefined): string {
  const bytes = sizeBytes ?? 0;
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`;
  if (bytes < 1024) return `${bytes} B`;
  return `${(bytes / 1024).toFixed(1)} KB`;
}

/** A non-empty JSON array whose first element is an object can be previewed as a table. */
export function previewRows(parsed: ParsedJson | null): unknown[] {
  const value = parsed?.value;
  if (!Array.isArray(value) || value.length === 0) return [];
  const first: unknown = value[0];
  return first !== null && typeof first === 'object' ? value : [];
}

export function previewCell(row: unknown, key: string): string {
  if (row === null || typeof row !== 'object') return '';
  const value = (row as Record<string, unknown>)[key];
  if (value === null || value === undefined) return '';
  return String(value);
}

/**
 * Bodies up to this many characters are parsed and formatted where they arrive; parsing and
 * pretty-printing a larger one holds the main thread for long enough to be felt.
 */
export const INLINE_FORMAT_LIMIT = 256 * 1024;

/**
 * Above this many characters a JSON body is shown one top-level item per line in both modes:
 * the indented form would be several times the body. A body within the default display limit
 * (30 MB) is indented; the editor shows one past its own limits plain, a line at a time.
 */
export const PRETTY_PRINT_LIMIT = 32 * 1024 * 1024;

/**
 * A JSON answer's body of at least this many characters gets its first screen ahead of the whole
 * text: the worker writes it from the body's first tokens, long before the whole is parsed and
 * indented. A smaller body is formatted about as soon, and a second message would only cost the
 * page another pass.
 */
export const FIRST_SCREEN_AHEAD_CHARS = 2 * 1024 * 1024;

/**
 * A JSON answer's body of at least this many characters goes to the page raw as soon as the answer
 * is read, ahead of its parse: parsing it takes several frames, and the view shows the raw text
 * under its mark meanwhile. A smaller body parses within a frame or two, for which a raw text would
 * only flash.
 */
export const RAW_AHEAD_CHARS = 4 * 1024 * 1024;

/** Above this many characters an HTML preview waits to be asked for: the frame renders on the page's own thread. */
export const HTML_PREVIEW_LIMIT = 512 * 1024;

export type BodyDisplayPath = 'inline' | 'worker';

/** Where a body of this length is parsed and formatted. */
export function bodyDisplayPath(length: number): BodyDisplayPath {
  return length <= INLINE_FORMAT_LIMIT ? 'inline' : 'worker';
}

/** What a format job produces: the view's text, or the clipboard's. */
export type FormatMode = 'pretty' | 'compact' | 'copy';

export interface FormatJob {
  readonly id: number;
  readonly body: string;
  readonly contentType: string;
  readonly mode: FormatMode;
}

export interface FormatResult {
  readonly id: number;
  readonly language: BodyLanguage;
  readonly text: string;
}

/**
 * Bodies cross to the worker in pieces of this many characters, each its own message: copying a
 * string between threads takes the sending thread a time that grows with its length, and the
 * page's thread must not hold a large body's copy in one task.
 */
export const WORKER_PIECE_CHARS = 1024 * 1024;

/**
 * One piece of a job's body on its way to the worker; the job runs when the last one arrives. An
 * answer job carries the service's answer: the worker reads it and formats its body, so a large
 * answer is neither decoded nor parsed on the page's thread.
 */
export interface FormatJobPiece {
  readonly id: number;
  /** An answer job comes in one piece: the answer's bytes as the service sent them. */
  readonly answer?: ArrayBuffer;
  readonly contentType: string;
  readonly mode: FormatMode;
  readonly piece: string;
  readonly last: boolean;
}

/**
 * A finished job on its way back, in one message. Its short texts are copied as strings; its long
 * ones cross as bytes whose buffers are handed over, decoded on the page a piece per task (a long
 * string is copied in the one task that receives it).
 */
export interface FormatResultMessage {
  readonly id: number;
  /** `text`, as it crosses when long. */
  readonly textWire?: WireText;
  /** `body`, as it crosses when long. */
  readonly bodyWire?: WireText;
  readonly language: BodyLanguage;
  /** The job's text; absent when `same`. */
  readonly text?: string;
  /** The text is the body itself, which is not sent back. */
  readonly same?: boolean;
  /** Of an answer job: the answer's body. */
  readonly body?: string;
  /** Of an answer job: the answer with an empty body. */
  readonly head?: ProxyResponse;
  /** Of an answer job: the answer text is no JSON; why. */
  readonly failed?: string;
  /**
   * The first screen of the job's text, ahead of the whole, which comes in the job's next message;
   * sent only once the whole body parsed.
   */
  readonly first?: string;
  /** Of an answer job: the answer with its body, ahead of the body's parse; the job's texts follow. */
  readonly pending?: boolean;
}

/** The text in consecutive pieces of at most `size` characters; an empty text is one empty piece. */
export function piecesOf(text: string, size = WORKER_PIECE_CHARS): string[] {
  const pieces: string[] = [];
  for (let at = 0; at < text.length; at += size) pieces.push(text.slice(at, at + size));
  return pieces.length > 0 ? pieces : [''];
}

/** The message that carries a finished job back from the worker. */
export function resultMessage(result: FormatResult, body: string): FormatResultMessage {
  const { id, language, text } = result;
  return text === body ? { id, language, same: true } : { id, language, text };
}

/**
 * What the worker sends back for an answer text, in order: the answer with its body, and the body
 * formatted for `mode`. A large JSON body's first screen goes ahead with the answer in a message
 * of its own; a body the service cut is no JSON, so it goes without. A very large one goes ahead
 * raw, before it is parsed, and its first screen and text follow on their own.
 */
export function* answerMessages(id: number, text: string, mode: FormatMode): Generator<FormatResultMessage> {
  let answer: ProxyResponse;
  try {
    answer = JSON.parse(text) as ProxyResponse;
  } catch (error) {
    yield { id, language: 'plaintext', failed: String(error) };
    return;
  }
  const body = typeof answer?.body === 'string' ? answer.body : '';
  const contentType = contentTypeOf(answer?.headers);
  const head = { ...answer, body: '' };
  const job: FormatJob = { id, body, contentType, mode };
  const ahead = answer.bodyTruncated === true ? false : firstScreenAhead(body, contentType, mode);
  const raw = ahead && body.length >= RAW_AHEAD_CHARS;
  if (raw) yield { id, language: 'plaintext', pending: true, head, body };
  // the whole body parses before its first screen goes: one that is no JSON past it shows raw only
  const parsed = ahead ? parseJsonBody(body) : undefined;
  const first = parsed ? firstScreenOf(body, contentType, mode) : null;
  if (first !== null) yield raw ? { id, language: 'json', first } : { id, language: 'json', first, head, body };
  const made = resultMessage(runFormatJob(job, parsed), body);
  yield first !== null || raw ? made : { ...made, head, body };
}

/** Whether a body of this kind and length gets its first screen ahead of its whole text. */
function firstScreenAhead(body: string, contentType: string, mode: FormatMode): boolean {
  return mode === 'pretty' && body.length >= FIRST_SCREEN_AHEAD_CHARS && body.length <= PRETTY_PRINT_LIMIT && !contentType.includes('xml');
}

/** The first screen of a large JSON body's indented text, when more of it follows; else null. */
export function firstScreenOf(body: string, contentType: string, mode: FormatMode): string | null {
  if (!firstScreenAhead(body, contentType, mode)) return null;
  const first = prettyJsonHead(body, FIRST_SCREEN_LINES);
  // a text that ends within its first screen is as quick to send whole
  return first?.endsWith('\n') ? first : null;
}

/**
 * Parses once and formats for one mode; runs in the formatting worker, or inline without one.
 * `parsed`, when given, is the body already parsed (null: it is no JSON).
 */
export function runFormatJob(job: FormatJob, given?: ParsedJson | null): FormatResult {
  const { id, body, contentType, mode } = job;
  // An XML content type decides the language alone, so only the copy needs the parse then.
  const parsed = given !== undefined ? given : mode !== 'copy' && contentType.includes('xml') ? null : parseJsonBody(body);
  const language = bodyLanguageOf(body, contentType, parsed);
  if (mode === 'copy') return { id, language, text: copyTextOf(body, parsed) };
  const pretty = mode === 'pretty' && !(language === 'json' && body.length > PRETTY_PRINT_LIMIT);
  return { id, language, text: formatBody(body, language, pretty, parsed) };
}
