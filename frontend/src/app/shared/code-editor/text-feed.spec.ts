import {
  FIRST_SCREEN_CHARS,
  FIRST_SCREEN_LINES,
  LARGE_FILE_CHARS,
  LARGE_FILE_LINES,
  charsInLinesLongerThan,
  firstLines,
  firstScreen,
  isLargeFile,
  splitForFeed,
} from './text-feed';

describe('splitForFeed', () => {
  const lines = (count: number, width: number) => Array.from({ length: count }, (_, i) => String(i).padEnd(width, 'x')).join('\n');

  it.each([
    ['short text', 'abc\ndef', 10, 10],
    ['lines of 9 after a first piece of 20', lines(50, 9), 20, 30],
    ['one line longer than a piece', 'y'.repeat(95), 20, 30],
    ['a long line after short ones', lines(5, 3) + '\n' + 'z'.repeat(200) + '\n' + lines(3, 3), 10, 25],
  ])('gives back the whole of %s, in pieces no larger than a piece and a line', (_name, text, first, chunk) => {
    const pieces = splitForFeed(text, first, chunk);
    expect(pieces.join('')).toBe(text);
    expect(pieces[0].length).toBeLessThanOrEqual(first * 2);
    for (const piece of pieces.slice(1)) expect(piece.length).toBeLessThanOrEqual(chunk * 2);
  });

  it('cuts after line breaks where the lines are short, so no line spans two pieces', () => {
    const pieces = splitForFeed(lines(100, 9), 20, 30);
    expect(pieces.length).toBeGreaterThan(2);
    for (const piece of pieces.slice(0, -1)) expect(piece.endsWith('\n')).toBe(true);
  });

  it('keeps a text within the first piece whole', () => {
    expect(splitForFeed('a\nb', 3, 1)).toEqual(['a\nb']);
  });
});

describe('isLargeFile', () => {
  it.each([
    ['a few lines', 'a\nb\nc', false],
    ['the line limit', '\n'.repeat(LARGE_FILE_LINES - 1), false],
    ['one line past the limit', '\n'.repeat(LARGE_FILE_LINES), true],
    ['past the size limit on one line', 'x'.repeat(LARGE_FILE_CHARS + 1), true],
  ])('%s: %s', (_name, text, large) => {
    expect(isLargeFile(text)).toBe(large);
  });
});

describe('charsInLinesLongerThan', () => {
  it.each([
    ['short lines', 'abc\nde\nf', 0],
    ['a long first line', 'abcde\nf', 5],
    ['long lines in the middle and at the end without a break', 'a\nbcdef\ng\nhijklm', 11],
    ['lines exactly at the length', 'abcd\nefgh\n', 0],
    ['one long line', 'abcde', 5],
  ])('%s', (_name, text, chars) => {
    expect(charsInLinesLongerThan(text, 4)).toBe(chars);
  });
});

describe('isLargeFile with the view limits', () => {
  it.each([
    ['within both', 'ab\ncd', 5, 2, false],
    ['one line too many', 'a\nb\nc', 10, 2, true],
    ['one character too many', 'abcdef', 5, 2, true],
  ])('%s', (_name, text, chars, lines, large) => {
    expect(isLargeFile(text, chars, lines)).toBe(large);
  });
});

describe('firstLines', () => {
  it.each([
    ['the first lines with their breaks', 'a\nb\nc\nd', 2, 'a\nb\n'],
    ['a text of as many lines, whole', 'a\nb', 2, 'a\nb'],
    ['a text of fewer lines, whole', 'a', 3, 'a'],
  ])('%s', (_name, text, lines, head) => {
    expect(firstLines(text, lines)).toBe(head);
  });
});

describe('firstScreen', () => {
  const line = (n: number) => 'x'.repeat(n) + '\n';
  it.each([
    ['short lines: the first lines', line(10).repeat(FIRST_SCREEN_LINES + 5), line(10).repeat(FIRST_SCREEN_LINES)],
    ['a body on one line: its start', 'y'.repeat(FIRST_SCREEN_CHARS * 3), 'y'.repeat(FIRST_SCREEN_CHARS)],
    [
      'long lines: as many of them as fit, the last one cut',
      line(FIRST_SCREEN_CHARS / 2).repeat(4),
      line(FIRST_SCREEN_CHARS / 2) + 'x'.repeat(FIRST_SCREEN_CHARS / 2 - 1),
    ],
    ['a short text: whole', 'a\nb', 'a\nb'],
  ])('%s', (_name, text, head) => {
    expect(firstScreen(text)).toBe(head);
  });
});
