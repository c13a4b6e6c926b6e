/** Text up to this many characters goes into the editor in one step. */
export const FEED_FIRST_CHARS = 256 * 1024;
/** Each later step appends about this much; the editor lays out each piece's lines in one task. */
export const FEED_CHUNK_CHARS = 1024 * 1024;

/** The editor's own large-file limits, past which it tokenises nothing. */
export const LARGE_FILE_CHARS = 20 * 1024 * 1024;
export const LARGE_FILE_LINES = 300_000;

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

/** Whether the editor would treat this text as a large file (and so leave it untokenised). */
export function isLargeFile(text: string): boolean {
  if (text.length > LARGE_FILE_CHARS) return true;
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
    if (++lines > LARGE_FILE_LINES) return true;
  }
  return false;
}
