/** What the editor's text buffer asks to know of a whole text. */
export interface TextFacts {
  readonly basicAscii: boolean;
  readonly unusualLineTerminators: boolean;
  readonly carriageReturns: boolean;
}

const NOT_BASIC_ASCII = /[^\t\n\r\x20-\x7e]/;
const UNUSUAL_LINE_TERMINATORS = /[\u2028\u2029]/;

/** Reads the text for its facts: a pass over all of it, best made where the text was made. */
export function textFactsOf(text: string): TextFacts {
  const basicAscii = !NOT_BASIC_ASCII.test(text);
  return {
    basicAscii,
    unusualLineTerminators: !basicAscii && UNUSUAL_LINE_TERMINATORS.test(text),
    carriageReturns: text.indexOf('\r') >= 0,
  };
}

/** The last few texts whose facts came with them (a body and its formatted text). */
const known: { text: string; facts: TextFacts }[] = [];
const KEPT = 2;

/** Notes the facts of a text that arrived with them, so the editor need not read it for them. */
export function noteTextFacts(text: string, facts: TextFacts): void {
  known.unshift({ text, facts });
  known.length = Math.min(known.length, KEPT);
}

/** The facts noted for this text, given once: nothing here keeps a text past the view that took it. */
export function takeTextFacts(text: string): TextFacts | null {
  const at = known.findIndex((entry) => entry.text.length === text.length && entry.text === text);
  if (at < 0) return null;
  const [{ facts }] = known.splice(at, 1);
  return facts;
}
