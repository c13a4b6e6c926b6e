/**
 * The first lines of a JSON text pretty-printed as `JSON.stringify(JSON.parse(text), null, 2)`
 * writes it, read from the text's tokens without parsing the rest: a large body's first screen
 * long before the whole is parsed and indented.
 *
 * Leaves are parsed and written back one by one, so strings, escapes and numbers come out as the
 * full formatter writes them. An object's members are written in the order the parsed object
 * holds them (array-index keys first, ascending; a repeated key at its first place with its last
 * value), which asks for the keys of each object it enters, to the object's end.
 */

/**
 * Gives up past this many characters scanned per character of text: an object scans its rest for
 * its keys, again at each level, and past two levels the full formatter is about as quick.
 */
const SCAN_BUDGET_PER_CHAR = 2;

const INDENT = '  ';

/** Thrown to end the walk once the lines are there. */
const ENOUGH = Symbol('enough');
/** Thrown where the text is no JSON as far as it was read. */
const NOT_JSON = Symbol('not JSON');

interface Member {
  readonly key: string;
  /** Where its value starts; of a repeated key, the last one's. */
  valueAt: number;
}

/**
 * The first `lines` lines of the pretty-printed text, each with its line break; the whole text
 * when it has no more. Null where the text is no JSON as far as it was read, or too costly to
 * read this way. For a text that is JSON it equals the full formatter's first lines; for one
 * that is not, it may give lines the full formatter never writes.
 */
export function prettyJsonHead(text: string, lines: number): string | null {
  return new HeadWriter(text, lines).write();
}

class HeadWriter {
  private readonly done: string[] = [];
  private line = '';
  private budget: number;

  constructor(
    private readonly text: string,
    private readonly lines: number,
  ) {
    this.budget = SCAN_BUDGET_PER_CHAR * text.length + 1024;
  }

  write(): string | null {
    if (this.lines <= 0) return '';
    try {
      const end = this.value(this.skipSpace(0), 0);
      if (this.skipSpace(end) !== this.text.length) throw NOT_JSON;
      this.done.push(this.line);
      return this.done.join('\n');
    } catch (stop) {
      if (stop === ENOUGH) return this.done.join('\n') + '\n';
      if (stop === NOT_JSON) return null;
      throw stop;
    }
  }

  /** Ends the current line, which is whole now, and starts the next. */
  private newLine(depth: number, start: string): void {
    this.done.push(this.line);
    if (this.done.length >= this.lines) throw ENOUGH;
    this.line = INDENT.repeat(depth) + start;
  }

  /** Writes the value at `at` onto the current line and after; gives where it ends. */
  private value(at: number, depth: number): number {
    const c = this.text.charCodeAt(at);
    if (c === 0x7b /* { */) return this.object(at, depth);
    if (c === 0x5b /* [ */) return this.array(at, depth);
    const end = c === 0x22 /* " */ ? this.stringEnd(at) : this.wordEnd(at);
    this.line += JSON.stringify(parseToken(this.text.slice(at, end)));
    return end;
  }

  private array(at: number, depth: number): number {
    let next = this.skipSpace(at + 1);
    if (this.text.charCodeAt(next) === 0x5d /* ] */) {
      this.line += '[]';
      return next + 1;
    }
    this.line += '[';
    for (;;) {
      this.newLine(depth + 1, '');
      next = this.skipSpace(this.value(next, depth + 1));
      const c = this.text.charCodeAt(next);
      if (c === 0x5d /* ] */) break;
      if (c !== 0x2c /* , */) throw NOT_JSON;
      this.line += ',';
      next = this.skipSpace(next + 1);
    }
    this.newLine(depth, ']');
    return next + 1;
  }

  private object(at: number, depth: number): number {
    const { members, end } = this.members(at);
    if (members.length === 0) {
      this.line += '{}';
      return end;
    }
    this.line += '{';
    members.forEach((member, k) => {
      this.newLine(depth + 1, JSON.stringify(member.key) + ': ');
      this.value(member.valueAt, depth + 1);
      if (k < members.length - 1) this.line += ',';
    });
    this.newLine(depth, '}');
    return end;
  }

  /** The object's members in the parsed object's order, and where the object ends. */
  private members(at: number): { members: Member[]; end: number } {
    const byKey = new Map<string, Member>();
    let next = this.skipSpace(at + 1);
    if (this.text.charCodeAt(next) !== 0x7d /* } */) {
      for (;;) {
        if (this.text.charCodeAt(next) !== 0x22) throw NOT_JSON;
        const keyEnd = this.stringEnd(next);
        const key = parseToken(this.text.slice(next, keyEnd)) as string;
        next = this.skipSpace(keyEnd);
        if (this.text.charCodeAt(next) !== 0x3a /* : */) throw NOT_JSON;
        const valueAt = this.skipSpace(next + 1);
        const member = byKey.get(key);
        if (member) member.valueAt = valueAt;
        else byKey.set(key, { key, valueAt });
        next = this.skipSpace(this.skipValue(valueAt));
        const c = this.text.charCodeAt(next);
        if (c === 0x7d /* } */) break;
        if (c !== 0x2c /* , */) throw NOT_JSON;
        next = this.skipSpace(next + 1);
      }
    }
    const members = [...byKey.values()];
    const indices = members.filter((m) => isArrayIndex(m.key)).sort((a, b) => Number(a.key) - Number(b.key));
    const ordered = indices.length === 0 ? members : [...indices, ...members.filter((m) => !isArrayIndex(m.key))];
    return { members: ordered, end: next + 1 };
  }

  /** Where the value at `at` ends, read for its extent only. */
  private skipValue(at: number): number {
    const text = this.text;
    const c = text.charCodeAt(at);
    if (c === 0x22) return this.stringEnd(at);
    if (c !== 0x7b && c !== 0x5b) return this.wordEnd(at);
    let depth = 0;
    let inString = false;
    for (let k = at; k < text.length; k++) {
      const d = text.charCodeAt(k);
      if (inString) {
        if (d === 0x5c /* \ */) k++;
        else if (d === 0x22) inString = false;
      } else if (d === 0x22) {
        inString = true;
      } else if (d === 0x7b || d === 0x5b) {
        depth++;
      } else if ((d === 0x7d || d === 0x5d) && --depth === 0) {
        this.spend(k + 1 - at);
        return k + 1;
      }
    }
    throw NOT_JSON;
  }

  /** Where the string starting at `at` ends, after its closing quote. */
  private stringEnd(at: number): number {
    const text = this.text;
    for (let k = text.indexOf('"', at + 1); k >= 0; k = text.indexOf('"', k + 1)) {
      let slashes = 0;
      while (text.charCodeAt(k - 1 - slashes) === 0x5c /* \ */) slashes++;
      if (slashes % 2 === 0) return k + 1;
    }
    throw NOT_JSON;
  }

  /** Where a number or a literal starting at `at` ends. */
  private wordEnd(at: number): number {
    let k = at;
    while (k < this.text.length && isWordChar(this.text.charCodeAt(k))) k++;
    if (k === at) throw NOT_JSON;
    return k;
  }

  private skipSpace(at: number): number {
    let k = at;
    for (let c = this.text.charCodeAt(k); c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09; c = this.text.charCodeAt(++k));
    return k;
  }

  private spend(chars: number): void {
    this.budget -= chars;
    if (this.budget < 0) throw NOT_JSON;
  }
}

function parseToken(token: string): unknown {
  try {
    return JSON.parse(token);
  } catch {
    throw NOT_JSON;
  }
}

/** Letters, digits, sign, point: what a number or true, false and null are made of. */
function isWordChar(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || c === 0x2d || c === 0x2b || c === 0x2e;
}

/** Whether an object holds the key among its array indices, which it lists first, ascending. */
function isArrayIndex(key: string): boolean {
  if (key.length === 0 || key.length > 10) return false;
  const n = Number(key);
  return n < 4294967295 && String(n >>> 0) === key;
}
