import {
  FIRST_SCREEN_CHARS,
  FIRST_SCREEN_LINES,
  LARGE_FILE_CHARS,
  LARGE_FILE_LINES,
  charsInLinesLongerThan,
  firstLines,
  firstScreen,
  isLargeFile,
  TextSlices,
} from './text-feed';

describe('TextSlices', () => {
  const lines = (count: number, width: number) => Array.from({ length: count }, (_, i) => String(i).padEnd(width, 'x')).join('\n');
  /** The slices from `from` on, each asked for with the next of `sizes` (the last one repeated). */
  const sliced = (text: string, from: number, ...sizes: number[]) => {
    const slices = new TextSlices(text, from);
    const out: string[] = [];
    for (let k = 0; !slices.done; k++) out.push(slices.next(sizes[Math.min(k, sizes.length - 1)]));
    return out;
  };

  it.each([
    ['short text', 'abc\ndef', 0, [10]],
    ['lines of 9 in slices of changing size', lines(50, 9), 20, [5, 40, 12]],
    ['one line longer than a slice', 'y'.repeat(95), 0, [20]],
    ['a long line after short ones', lines(5, 3) + '\n' + 'z'.repeat(200) + '\n' + lines(3, 3), 3, [25]],
    ['lines ending in CR LF', 'ab\r\n'.repeat(30), 1, [4, 7]],
  ])('gives back the rest of %s in slices of whole lines, each at least the size asked for', (_name, text, from, sizes) => {
    const slices = sliced(text, from, ...sizes);
    expect(slices.join('')).toBe(text.slice(from));
    slices.slice(0, -1).forEach((slice, k) => {
      expect(slice.endsWith('\n')).toBe(true);
      expect(slice.length).toBeGreaterThanOrEqual(sizes[Math.min(k, sizes.length - 1)]);
      // no longer than to the first line break past the size
      expect(slice.slice(0, -1).indexOf('\n', sizes[Math.min(k, sizes.length - 1)] - 1)).toBe(-1);
    });
  });

  it('gives a line longer than a slice whole, so the editor never lays it out again for each piece', () => {
    expect(sliced('ab\n' + 'x'.repeat(100) + '\ncd', 0, 5)).toEqual(['ab\n' + 'x'.repeat(100) + '\n', 'cd']);
  });

  it('has nothing more to give from the end', () => {
    expect(new TextSlices('ab', 2).done).toBe(true);
    expect(sliced('a\nb', 0, 100)).toEqual(['a\nb']);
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
