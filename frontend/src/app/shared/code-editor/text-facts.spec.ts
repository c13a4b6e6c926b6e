import { noteTextFacts, takeTextFacts, textFactsOf } from './text-facts';

describe('text facts', () => {
  it.each([
    ['plain', 'a\tb\nc', { basicAscii: true, unusualLineTerminators: false, carriageReturns: false }],
    ['with a carriage return', 'a\r\nb', { basicAscii: true, unusualLineTerminators: false, carriageReturns: true }],
    ['past basic ASCII', 'é', { basicAscii: false, unusualLineTerminators: false, carriageReturns: false }],
    ['with a line separator', 'a\u2028b', { basicAscii: false, unusualLineTerminators: true, carriageReturns: false }],
  ])('reads a text %s', (_, text, facts) => expect(textFactsOf(text)).toEqual(facts));

  it('gives the noted facts of a text once, and only of that text', () => {
    const facts = textFactsOf('é');
    noteTextFacts('one', facts);
    noteTextFacts('two', textFactsOf('two'));
    expect(takeTextFacts('other')).toBeNull();
    expect(takeTextFacts('one')).toBe(facts);
    expect(takeTextFacts('one')).toBeNull();
  });
});
