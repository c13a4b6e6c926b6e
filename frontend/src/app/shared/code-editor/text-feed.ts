/** Text up to this many characters goes into the editor in one step. */
export const FEED_FIRST_CHARS = 256 * 1024;
/** Each later step appends about this much; the editor lays out each piece's lines in one task. */
export const FEED_CHUNK_CHARS = 1024 * 1024;
/** The steps of a long read-only text, which is coloured and folded: each edit also costs the editor a task's worth per line. */
export const LONG_FEED_CHUNK_CHARS = 256 * 1024;

/** The editor's own large-file limits, past which it tokenises nothing. */
export const LARGE_FILE_CHARS = 20 * 1024 * 1024;
export const LARGE_FILE_LINES = 300_000;

/**
 * A read-only text past these is long: a pretty-printed 1 MB JSON body is 3 MB in 150k lines, well
 * inside the editor's own limits, and it is coloured, but it goes in in smaller steps, and what
 * would read all of its lines in one task is left off.
 */
export const LONG_VIEW_CHARS = 512 * 1024;
export const LONG_VIEW_LINES = 20_000;

/** The first screen of a large text, shown while its whole model is built. */
export const FIRST_SCREEN_LINES = 200;
/** At most this many characters of it: a text of a few long lines, such as a body on one line, shows its start. */
export const FIRST_SCREEN_CHARS = 64 * 1024;

/**
 * The text in pieces that end at a line break where one is near, so no line is split across
 * two steps: the first piece small enough to show at once, the rest of about `chunk` characters.
 */
export function splitForFeed(text: string, first = FEED_FIRST_CHARS, chunk = FEED_CHUNK_CHARS): string[] {
  if (text.length <= first) return [text];
  const pieces: string[] = [];
  let start = 0;
  let size = first;
  while (start < text.length) {
    let end = Math.min(start + size, text.length);
    if (end < text.length) {
      const lineEnd = text.indexOf('\n', end);
      // a long last line is cut where it is rather than swallowing the rest of the text
      end = lineEnd >= 0 && lineEnd - end < size ? lineEnd + 1 : end;
    }
    pieces.push(text.slice(start, end));
    start = end;
    size = chunk;
  }
  return pieces;
}

/** Whether the text is past the limits: by default, whether the editor would treat it as a large file (and so leave it untokenised). */
export function isLargeFile(text: string, chars = LARGE_FILE_CHARS, maxLines = LARGE_FILE_LINES): boolean {
  if (text.length > chars) return true;
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
    if (++lines > maxLines) return true;
  }
  return false;
}

/** How many characters of the text are in lines longer than `length`. */
export function charsInLinesLongerThan(text: string, length: number): number {
  let chars = 0;
  let start = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', start)) {
    if (at - start > length) chars += at - start;
    start = at + 1;
  }
  return text.length - start > length ? chars + text.length - start : chars;
}

/** The text's first `lines` lines, line breaks included; the whole text when it has no more. */
export function firstLines(text: string, lines = FIRST_SCREEN_LINES): string {
  let at = -1;
  for (let k = 0; k < lines; k++) {
    at = text.indexOf('\n', at + 1);
    if (at < 0) return text;
  }
  return text.slice(0, at + 1);
}

/** The first screen of a large text: its first lines, cut after FIRST_SCREEN_CHARS characters. */
export function firstScreen(text: string): string {
  return firstLines(text.slice(0, FIRST_SCREEN_CHARS));
}
