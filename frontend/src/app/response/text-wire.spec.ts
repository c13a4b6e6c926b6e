import { textFactsOf } from '../shared/code-editor/text-facts';
import { WIRE_TEXT_CHARS, fromWire, packTexts, toWire } from './text-wire';

function decodeAll(wire: ReturnType<typeof toWire>): { text: string; steps: number } {
  const steps = fromWire(wire);
  for (let count = 1; ; count++) {
    const next = steps.next();
    if (next.done) return { text: next.value, steps: count };
  }
}

describe('text-wire', () => {
  it.each([
    ['ASCII', 'abc\n'.repeat(10)],
    ['a surrogate pair across a piece boundary', 'ab' + '\u{1f600}' + 'cd' + '\u{1f600}'.repeat(5)],
    ['non-ASCII and unusual line terminators', 'é\u2028ü\r\n' + 'x'.repeat(7)],
    ['an empty text', ''],
  ])('gives back %s exactly, a piece per step, with its facts', (_, text) => {
    const wire = toWire(text, 3);
    expect(wire.facts).toEqual(textFactsOf(text));
    const { text: back, steps } = decodeAll(wire);
    expect(back).toBe(text);
    expect(steps).toBe(Math.max(1, wire.pieces.length));
  });

  it('packs only the long texts of a message, and hands over every buffer it made', () => {
    const long = 'x'.repeat(WIRE_TEXT_CHARS);
    const { message, transfer } = packTexts({ id: 1, text: long, body: 'short' });
    expect(message).toEqual({ id: 1, body: 'short', textWire: expect.any(Object) });
    expect(transfer).toEqual(message.textWire!.pieces);
    expect(decodeAll(message.textWire!).text).toBe(long);
    expect(packTexts({ id: 2, body: 'b' }).transfer).toEqual([]);
  });
});
