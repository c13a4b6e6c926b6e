import { MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH, charsInLinesLongerThan } from './text-feed';

/** What the editor asks of a whole text before it shows it: whether it is long, or long in its lines. */
export interface TextFacts {
  readonly lines: number;
  /** Characters in lines longer than the editor colours. */
  readonly longLineChars: number;
}

/** Reads the text for its facts: a pass over all of it, best made where the text was made. */
export function textFactsOf(text: string): TextFacts {
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines++;
  return { lines, longLineChars: charsInLinesLongerThan(text, MONACO_DEFAULT_MAX_TOKENIZATION_LINE_LENGTH) };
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
