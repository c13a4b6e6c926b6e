import { numberFieldValue } from './number-field';

describe('numberFieldValue', () => {
  it.each([
    ['a number at the bound', '1', 1, 30, 1],
    ['a number above the bound', '250', 1, 30, 250],
    ['a fraction', '2.5', 1, 30, 2.5],
    ['zero where the bound is 1', '0', 1, 30, 1],
    ['a negative number where the bound is 0', '-5', 0, 50, 0],
    ['zero where the bound is 0', '0', 0, 50, 0],
    ['an empty field', '', 1, 30, 30],
    ['only spaces', '   ', 0, 50, 50],
    ['no number', 'abc', 0, 50, 50],
    ['an infinite value', 'Infinity', 0, 50, 50],
  ])('%s: %j (bound %d, previous %d) stores %d', (_what, text, bound, previous, expected) => {
    expect(numberFieldValue(text, bound, previous)).toBe(expected);
  });
});
