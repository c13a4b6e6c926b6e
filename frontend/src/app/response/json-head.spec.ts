import { firstLines } from '../shared/code-editor/text-feed';
import { prettyJson } from './body-format';
import { prettyJsonHead } from './json-head';

const deep = (depth: number) => '['.repeat(depth) + '{"k": [1, {"x": "y"}]}' + ']'.repeat(depth);
const items = (count: number) =>
  JSON.stringify(Array.from({ length: count }, (_, id) => ({ id, name: `item ${id}`, tags: ['a', 'b'], nested: { a: id, e: {}, f: [] } })));

describe('prettyJsonHead', () => {
  it.each([
    ['strings with escapes and brackets', '{"a": "x]}\\"{[,:", "b\\\\": "\\\\", "c\\"": "\\u0041\\/\\b\\f\\n\\r\\t\\u001f\\u007f"}'],
    [
      'unicode, escaped or not, and lone surrogates',
      '["é", "日本語", "\\u00e9", "😀", "\\ud83d\\ude00", "\\ud800", "\\udc00x", "\u2028\u2029"]',
    ],
    ['deep nesting', deep(60)],
    ['empty arrays and objects, with space inside', '{"a": [], "b": {}, "c": [{}], "d": [[ ]], "e": { \n }, "f": [[], {}]}'],
    [
      'numbers as the formatter writes them',
      '[1.0, -0, 1e2, 1E-7, 0.1e1, -0.0, 123456789012345678901234567890, 1e400, -1e400, 5e-324, 1e-400, 0.30000000000000004]',
    ],
    [
      'array-index keys first, ascending',
      '{"b": 1, "2": 2, "1": {"z": 1, "0": 0}, "a": 4, "01": 5, "-1": 6, "4294967295": 7, "4294967294": 8, "1.5": 9}',
    ],
    ['a repeated key at its first place with its last value', '{"a": 1, "b": [1, 2], "a": {"c": [3]}, "b": "late", "\\u0061": null}'],
    ['keys the engine treats apart', '{"__proto__": {"x": 1}, "constructor": 2, "": 3, "toString": []}'],
    ['literals and nesting of all kinds', '[true, false, null, {"t": true, "n": null, "o": {"p": [null]}}]'],
    ['any JSON white space', '\r\n\t [\t1 ,\r\n2\n,  {"a"\t:\r\n"b"  }  ]  \n'],
    ['a top-level string', '"a \\"string\\" \\u00e9"'],
    ['a top-level number', ' 12.50 '],
    ['a top-level literal', 'null'],
    ['many items, as an array', items(300)],
    ['many items, inside an object', `{"total": 300, "data": ${items(300)}, "0": "first", "more": {"x": ${items(5)}}}`],
  ])('%s: the first lines equal the full formatter’s', (_name, text) => {
    const pretty = prettyJson(JSON.parse(text));
    for (const lines of [1, 2, 3, 5, 8, 13, 40, 200, 100_000]) {
      expect(prettyJsonHead(text, lines)).toBe(firstLines(pretty, lines));
    }
  });

  it.each([
    ['a missing value', '[1,,2]'],
    ['a missing colon', '{"a" 1}'],
    ['a missing comma', '[1 2]'],
    ['single quotes', "{'a': 1}"],
    ['a cut literal', '[tru]'],
    ['a leading zero', '[01]'],
    ['a control character in a string', '["a\u0001"]'],
    ['a trailing comma', '{"a": 1,}'],
    ['text after the value', '[1] x'],
    ['an object never closed', '{"a": [1, 2, 3]'],
    ['an unclosed string', '["abc'],
    ['no value at all', '   '],
    ['a byte-order mark', '\ufeff[1]'],
    ['HTML', '<!doctype html><html></html>'],
  ])('is null where the text is no JSON within what it reads: %s', (_name, text) => {
    expect(() => JSON.parse(text)).toThrow();
    expect(prettyJsonHead(text, 200)).toBeNull();
  });

  it('gives the first lines of a text that goes wrong only past them, as it reads no further', () => {
    const text = items(50).slice(0, -1) + ',]';
    expect(() => JSON.parse(text)).toThrow();
    expect(prettyJsonHead(text, 20)).toBe(firstLines(prettyJson(JSON.parse(items(50))), 20));
  });
});
