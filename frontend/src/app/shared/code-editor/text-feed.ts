/** Text up to this many characters goes into the editor in one step. */
export const FEED_FIRST_CHARS = 256 * 1024;
/** Each later step appends about this much; the editor lays out each piece's lines in one task. */
export const FEED_CHUNK_CHARS = 1024 * 1024;

/** The editor's own large-file limits, past which it tokenises nothing. */
export const LARGE_FILE_CHARS = 20 * 1024 * 1024;
export const LARGE_FILE_LINES = 300_000;

/**
 * The limits of a text shown read-only. Past them, colouring, folding, wrapping and the language
 * worker's copy of a text cost more than a frame: a pretty-printed 1 MB JSON body is 3 MB in
 * 120k lines, well inside the editor's own limits.
 */
export const LARGE_VIEW_CHARS = 512 * 1024;
export const LARGE_VIEW_LINES = 20_000;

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
