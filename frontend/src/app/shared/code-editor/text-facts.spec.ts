import { noteTextFacts, takeTextFacts, textFactsOf } from './text-facts';

describe('text facts', () => {
  it.each([
    ['empty', '', { lines: 1, longLineChars: 0 }],
    ['of short lines', 'a\nb\n', { lines: 3, longLineChars: 0 }],
    ['with a line past what the editor colours', `a\n${'x'.repeat(20_001)}\nb`, { lines: 3, longLineChars: 20_001 }],
  ])('reads a text %s', (_, text, facts) => expect(textFactsOf(text)).toEqual(facts));

  it('gives the noted facts of a text once, and only of that text', () => {
    const facts = textFactsOf('a\nb');
    noteTextFacts('one', facts);
    noteTextFacts('two', textFactsOf('two'));
    expect(takeTextFacts('other')).toBeNull();
    expect(takeTextFacts('one')).toBe(facts);
    expect(takeTextFacts('one')).toBeNull();
  });
});
