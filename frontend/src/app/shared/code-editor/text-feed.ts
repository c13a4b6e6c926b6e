/** Text up to this many characters goes into the editor in one step. */
export const FEED_FIRST_CHARS = 256 * 1024;
/** A slice appended later is at most this long, however quickly the editor takes them. */
export const FEED_CHUNK_CHARS = 1024 * 1024;
/** At most this long in a long read-only text, which is coloured and folded: each of its lines costs the editor more. */
export const LONG_FEED_CHUNK_CHARS = 256 * 1024;

/**
 * Each step of a feed appends for about this long, then gives the page a frame: the editor lays
 * out each appended line in the task that appends it, and WebKit loses keys typed while the page
 * is held for a few hundred ms.
 */
export const FEED_STEP_MS = 8;
/** A feed's first slice, before its pace is known; later ones are sized by the pace seen. */
export const FEED_FIRST_SLICE_CHARS = 8 * 1024;
/** Each edit costs the editor more the longer the model grows, so slices never get smaller than this. */
export const FEED_MIN_SLICE_CHARS = 32 * 1024;

/** The editor's default tokenisation limit per line, restored when large-file optimisations return. */
export const MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH = 20000;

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

/**
 * A text taken a slice at a time from `at` on, each slice of whole lines: it ends after the first
 * line feed at or past the size asked for, or at the text's end. A line is never cut, since the
 * editor lays out and wraps a line again whole with each piece added to it; a long line goes in
 * one slice. Only what a slice needs is read, so the slices of a text read it once between them.
 */
export class TextSlices {
  /** The first line feed at or after the last slice's end, or the text's length when there is none. */
  private lineFeed = -1;

  constructor(
    private readonly text: string,
    public at = 0,
  ) {}

  get done(): boolean {
    return this.at >= this.text.length;
  }

  next(chars: number): string {
    const { text } = this;
    const start = this.at;
    const end = Math.min(start + Math.max(1, chars), text.length);
    if (end < text.length && this.lineFeed < end - 1) {
      const found = text.indexOf('\n', end - 1);
      this.lineFeed = found < 0 ? text.length : found;
    }
    this.at = end < text.length ? Math.min(this.lineFeed + 1, text.length) : end;
    return text.slice(start, this.at);
  }
}
