// The JSON colouring must give, line by line, what the editor's own JSON tokenizer gives.
// @ts-expect-error the editor ships no types for its internal modules
import { createTokenizationSupport } from 'monaco-editor/esm/vs/language/json/tokenization.js';
import type * as Monaco from 'monaco-editor';
import { JsonLineState, jsonTokensProvider, tokenizeJsonLine } from './json-tokens';

type Tokens = { tokens: Monaco.languages.IToken[]; endState: Monaco.languages.IState };
const theirs = createTokenizationSupport(true) as {
  getInitialState(): Monaco.languages.IState;
  tokenize(line: string, state: Monaco.languages.IState): Tokens;
};

/** Each line's tokens from both, copied at once (ours are reused by the next line), and whether each line's end states compare as the editor's do. */
function both(lines: string[]) {
  let mine = jsonTokensProvider.getInitialState() as JsonLineState;
  let their = theirs.getInitialState();
  const rows: { line: string; mine: string; theirs: string }[] = [];
  for (const line of lines) {
    const a = tokenizeJsonLine(line, mine);
    const b = theirs.tokenize(line, their);
    const show = (t: Monaco.languages.IToken[]) => t.map((x) => `${x.startIndex}:${x.scopes}`).join(' ');
    rows.push({ line, mine: show(a.tokens), theirs: show(b.tokens) });
    expect(a.endState.equals(mine), line).toBe(b.endState.equals(their));
    mine = a.endState;
    their = b.endState;
  }
  return rows;
}

describe('JSON colouring', () => {
  it.each([
    [
      'a pretty-printed document',
      [
        '{',
        '  "id": 1,',
        '  "name": "item \\"1\\"",',
        '  "tags": ["a", "b"],',
        '  "nested": {',
        '    "ok": true, "no": false, "none": null',
        '  },',
        '  "n": -1.5e+10',
        '}',
      ],
    ],
    ['compact and nested', ['[{"a":[1,2,{"b":"c"}],"d":{}},[],"x"]']],
    ['strings in arrays are values, keys after commas are names', ['[', '"v",', '{"k": "v", "k2": ["v", {"k3": 0}]}', ']']],
    ['a string left open goes on over the next lines', ['{"a": "open', 'still open', '"closed', '}']],
    ['a block comment over lines, and a line comment', ['/* one', 'two', 'three */ {"a": 1} // tail', '{ /* in */ "b" : 2 }']],
    ['bad escapes and unicode', ['"\\x", "\\u12", "\\u00e9", "\\', '"\\u12G4"']],
    ['numbers cut short, a lone minus, a lone slash', ['0.', '1e', '1e-', '-', '- 1', '01.5E+3', '/', 'a/b']],
    ['words the scanner does not know', ['truex, nul, True, undefined, NaN, 1abc']],
    ['tabs, unicode spaces and other characters', ['\t{\t"a"\t:\t1\t}', '\u00a0{"é": "日本"}', '{"a": 1} \u2028 x']],
    ['empty lines, also inside an open string and comment', ['', '"a', '', 'b"', '/*', '', '*/']],
    ['closing more than was opened', ['}]', ']]]', '{"a": 1}']],
    ['a raw control character in a string', ['"a\u0001b", 1']],
    ['a value after a colon across a comment, and a name after an unknown word', ['{"a": /* c */ "v", "b" // x', ': 1, x "c": 2}']],
  ])('gives the editor own tokens for %s', (_what, lines) => {
    for (const row of both(lines)) expect(row.mine, row.line).toBe(row.theirs);
  });

  it('gives the editor own tokens over a generated document of every kind of value', () => {
    const value = (depth: number, n: number): unknown =>
      depth > 3
        ? [n, -n / 3, `s${n}\\"q`, true, null, false][n % 6]
        : n % 2
          ? { [`k${n}`]: value(depth + 1, n + 1), other: [value(depth + 1, n + 2), 'x'] }
          : [value(depth + 1, n + 3), { deep: value(depth + 1, n + 4) }];
    const lines = JSON.stringify(value(0, 1), null, 2).split('\n');
    for (const row of both(lines)) expect(row.mine, row.line).toBe(row.theirs);
  });

  it('makes no new state for a line that leaves the state as it found it, nor for a line closing what an earlier one opened', () => {
    const start = jsonTokensProvider.getInitialState() as JsonLineState;
    const open = tokenizeJsonLine('{', start).endState;
    const member = tokenizeJsonLine('  "id": 1,', open).endState;
    expect(member).toBe(open);
    const inner = tokenizeJsonLine('  "nested": {', member).endState;
    expect(tokenizeJsonLine('  },', inner).endState).toBe(open);
    expect(tokenizeJsonLine('}', open).endState).toBe(tokenizeJsonLine('1', start).endState);
  });
});
