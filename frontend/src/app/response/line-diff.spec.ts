import { computeLineDiff, exceedsDiffLimit, normalizeDiffBody } from './line-diff';

const types = (lines: { type: string }[]) => lines.map((l) => l.type);
const texts = (lines: { text: string }[]) => lines.map((l) => l.text);

describe('computeLineDiff', () => {
  it('gives only equal lines for equal bodies', () => {
    const { a, b } = computeLineDiff('x\ny', 'x\ny');
    expect(types(a)).toEqual(['equal', 'equal']);
    expect(b).toEqual(a);
  });

  it('compares by position, so a line inserted at the top changes every following line', () => {
    const { a, b } = computeLineDiff('one\ntwo\nthree', 'zero\none\ntwo\nthree');
    expect(types(a)).toEqual(['remove', 'remove', 'remove', 'remove']);
    expect(texts(a)).toEqual(['one', 'two', 'three', '']);
    expect(types(b)).toEqual(['add', 'add', 'add', 'add']);
    expect(texts(b)).toEqual(['zero', 'one', 'two', 'three']);
  });

  it.each([
    ['latest longer', 'a', 'a\nb\nc', ['equal', 'remove', 'remove'], ['equal', 'add', 'add'], ['a', '', ''], ['a', 'b', 'c']],
    ['previous longer', 'a\nb', 'a', ['equal', 'remove'], ['equal', 'add'], ['a', 'b'], ['a', '']],
    ['one changed line', 'a\nb\nc', 'a\nB\nc', ['equal', 'remove', 'equal'], ['equal', 'add', 'equal'], ['a', 'b', 'c'], ['a', 'B', 'c']],
    ['both empty', '', '', ['equal'], ['equal'], [''], ['']],
    ['missing previous body', null, 'x', ['remove'], ['add'], [''], ['x']],
  ])('%s', (_name, bodyA, bodyB, typesA, typesB, textsA, textsB) => {
    const { a, b } = computeLineDiff(bodyA, bodyB);
    expect(a.length).toBe(b.length);
    expect(types(a)).toEqual(typesA);
    expect(types(b)).toEqual(typesB);
    expect(texts(a)).toEqual(textsA);
    expect(texts(b)).toEqual(textsB);
  });

  it('compares JSON bodies that differ only in formatting as equal, but keeps member order', () => {
    expect(types(computeLineDiff('{"a":1,"b":[2]}', '{\n    "a": 1,  "b": [ 2 ]\n}').a).every((t) => t === 'equal')).toBe(true);
    expect(types(computeLineDiff('{"a":1,"b":2}', '{"b":2,"a":1}').b)).toEqual(['equal', 'add', 'add', 'equal']);
  });

  it('keeps the carriage return of CRLF lines, so they differ from LF lines', () => {
    const { a, b } = computeLineDiff('x\r\ny', 'x\ny');
    expect(texts(a)).toEqual(['x\r', 'y']);
    expect(types(b)).toEqual(['add', 'equal']);
  });
});

describe('normalizeDiffBody', () => {
  it.each([
    ['{"a":1}', '{\n  "a": 1\n}'],
    ['<a>1</a>', '<a>1</a>'],
    ['', ''],
    [undefined, ''],
    ['7', '7'],
  ])('%j', (body, text) => {
    expect(normalizeDiffBody(body)).toBe(text);
  });
});

describe('exceedsDiffLimit', () => {
  const limit = 3 * 1048576;
  it.each([
    ['exactly the limit', 'x'.repeat(limit), 'y', 3, false],
    ['one more on the left', 'x'.repeat(limit + 1), 'y', 3, true],
    ['one more on the right', 'y', 'x'.repeat(limit + 1), 3, true],
    ['limit 0 with a body', 'a', '', 0, true],
    ['limit 0 with two empty bodies', '', '', 0, false],
    ['limit 0 with missing bodies', undefined, null, 0, false],
  ])('%s', (_name, a, b, mb, tooLarge) => {
    expect(exceedsDiffLimit(a, b, mb)).toBe(tooLarge);
  });

  it('counts UTF-16 code units, not bytes', () => {
    // 1 MB of a two-byte character is 1048576 code units, within a 1 MB limit
    expect(exceedsDiffLimit('é'.repeat(1048576), '', 1)).toBe(false);
    // an astral character is two code units
    expect(exceedsDiffLimit('😀'.repeat(524289), '', 1)).toBe(true);
  });
});
