import type * as Monaco from 'monaco-editor';

/*
 * The editor's JSON colouring, a line at a time, giving the same tokens as the editor's own JSON
 * tokenizer but with next to no garbage: that one makes a scanner of a dozen closures per line and
 * a string per whitespace character, about 850 bytes a line, 85 MB for the page to collect over a
 * pretty-printed body of 100k lines. Here a line's end state is shared with every equal one, and
 * its tokens are written into objects kept between lines: the editor turns them into its own form
 * before the next line is asked for.
 */

const enum Kind {
  OpenBrace = 1,
  CloseBrace,
  OpenBracket,
  CloseBracket,
  Comma,
  Colon,
  Null,
  True,
  False,
  String,
  Number,
  LineComment,
  BlockComment,
  LineBreak,
  Trivia,
  Unknown,
}

const VALUE_STRING = 'string.value.json';
const PROPERTY_NAME = 'string.key.json';

/** Each kind's scope, as the editor's own JSON tokenizer names it, by the kind's number; a string's depends on where it stands. */
const KIND_SCOPES: readonly string[] = [
  '',
  'delimiter.bracket.json', // {
  'delimiter.bracket.json', // }
  'delimiter.array.json', // [
  'delimiter.array.json', // ]
  'delimiter.comma.json',
  'delimiter.colon.json',
  'keyword.json', // null
  'keyword.json', // true
  'keyword.json', // false
  '', // a string
  'number.json',
  'comment.line.json',
  'comment.block.json',
  '', // a line break
  '', // spaces
  '', // anything else
];

const enum ScanError {
  None = 0,
  UnexpectedEndOfComment = 1,
  UnexpectedEndOfString = 2,
  UnexpectedEndOfNumber = 3,
  InvalidUnicode = 4,
  InvalidEscapeCharacter = 5,
  InvalidCharacter = 6,
}

const enum Parent {
  Object = 0,
  Array = 1,
}

/** The open objects and arrays around a point, innermost first; each node is shared by every state inside it. */
class Parents {
  private states?: (JsonLineState | undefined)[];
  constructor(
    readonly parent: Parents | null,
    readonly type: Parent,
  ) {}

  /** The one state of these parents with this error and colon. */
  static state(parents: Parents | null, scanError: number, lastWasColon: boolean): JsonLineState {
    const at = scanError * 2 + (lastWasColon ? 1 : 0);
    const cache = parents ? (parents.states ??= []) : TOP_STATES;
    return (cache[at] ??= new JsonLineState(scanError, lastWasColon, parents));
  }

  /** As the editor's own JSON states compare: stacks of unequal depth that agree as far as both go are equal. */
  static equals(a: Parents | null, b: Parents | null): boolean {
    if (!a || !b) return !a && !b;
    while (a && b) {
      if (a === b) return true;
      if (a.type !== b.type) return false;
      a = a.parent;
      b = b.parent;
    }
    return true;
  }
}

const TOP_STATES: (JsonLineState | undefined)[] = [];

/** A line's end state; never changed once made, so it is its own copy. */
export class JsonLineState implements Monaco.languages.IState {
  constructor(
    /** None at the start of the text, which no line's end state equals, as in the editor's own. */
    readonly scanError: number | null,
    readonly lastWasColon: boolean,
    readonly parents: Parents | null,
  ) {}

  clone(): JsonLineState {
    return this;
  }

  equals(other: Monaco.languages.IState): boolean {
    if (other === this) return true;
    if (!(other instanceof JsonLineState)) return false;
    return this.scanError === other.scanError && this.lastWasColon === other.lastWasColon && Parents.equals(this.parents, other.parents);
  }
}

// The scanner's result beside its kind: where the token ends and what it got wrong.
let tokenEnd = 0;
let tokenError: number = ScanError.None;

const isWhiteSpace = (ch: number) => ch === 32 || ch === 9;
const isLineBreak = (ch: number) => ch === 10 || ch === 13;
const isDigit = (ch: number) => ch >= 48 && ch <= 57;

function isUnknownContent(ch: number): boolean {
  if (isWhiteSpace(ch) || isLineBreak(ch)) return false;
  switch (ch) {
    case 125: // }
    case 93: // ]
    case 123: // {
    case 91: // [
    case 34: // "
    case 58: // :
    case 44: // ,
    case 47: // /
      return false;
  }
  return true;
}

function isHexDigit(ch: number): boolean {
  return isDigit(ch) || (ch >= 65 && ch <= 70) || (ch >= 97 && ch <= 102);
}

/** A string's rest from `pos`, after its opening quote; the JSON scanner's rules, values left unread. */
function scanString(text: string, pos: number): number {
  const len = text.length;
  for (;;) {
    if (pos >= len) {
      tokenError = ScanError.UnexpectedEndOfString;
      return pos;
    }
    const ch = text.charCodeAt(pos);
    if (ch === 34) return pos + 1;
    if (ch === 92) {
      pos++;
      if (pos >= len) {
        tokenError = ScanError.UnexpectedEndOfString;
        return pos;
      }
      const escaped = text.charCodeAt(pos++);
      switch (escaped) {
        case 34:
        case 92:
        case 47:
        case 98:
        case 102:
        case 110:
        case 114:
        case 116:
          break;
        case 117: {
          let digits = 0;
          while (digits < 4 && isHexDigit(text.charCodeAt(pos))) {
            pos++;
            digits++;
          }
          if (digits < 4) tokenError = ScanError.InvalidUnicode;
          break;
        }
        default:
          tokenError = ScanError.InvalidEscapeCharacter;
      }
      continue;
    }
    if (ch >= 0 && ch <= 0x1f) {
      if (isLineBreak(ch)) {
        tokenError = ScanError.UnexpectedEndOfString;
        return pos;
      }
      tokenError = ScanError.InvalidCharacter;
    }
    pos++;
  }
}

function scanNumber(text: string, pos: number): number {
  const len = text.length;
  if (text.charCodeAt(pos) === 48) pos++;
  else {
    pos++;
    while (pos < len && isDigit(text.charCodeAt(pos))) pos++;
  }
  if (pos < len && text.charCodeAt(pos) === 46) {
    pos++;
    if (pos < len && isDigit(text.charCodeAt(pos))) {
      pos++;
      while (pos < len && isDigit(text.charCodeAt(pos))) pos++;
    } else {
      tokenError = ScanError.UnexpectedEndOfNumber;
      return pos;
    }
  }
  if (pos < len && (text.charCodeAt(pos) === 69 || text.charCodeAt(pos) === 101)) {
    pos++;
    // as the JSON scanner reads it: a minus is taken even at the end of the text
    if ((pos < len && text.charCodeAt(pos) === 43) || text.charCodeAt(pos) === 45) pos++;
    if (pos < len && isDigit(text.charCodeAt(pos))) {
      pos++;
      while (pos < len && isDigit(text.charCodeAt(pos))) pos++;
    } else {
      tokenError = ScanError.UnexpectedEndOfNumber;
    }
  }
  return pos;
}

/** Whether `text` from `start` to `end` is `word`. */
function isWord(text: string, start: number, end: number, word: string): boolean {
  return end - start === word.length && text.startsWith(word, start);
}

/** The token at `pos` (not at the end): its kind, with its end in `tokenEnd` and its error in `tokenError`. */
function scan(text: string, pos: number): Kind {
  const len = text.length;
  tokenError = ScanError.None;
  let code = text.charCodeAt(pos);
  if (isWhiteSpace(code)) {
    do code = text.charCodeAt(++pos);
    while (isWhiteSpace(code));
    tokenEnd = pos;
    return Kind.Trivia;
  }
  if (isLineBreak(code)) {
    pos++;
    if (code === 13 && text.charCodeAt(pos) === 10) pos++;
    tokenEnd = pos;
    return Kind.LineBreak;
  }
  const start = pos;
  tokenEnd = pos + 1;
  switch (code) {
    case 123:
      return Kind.OpenBrace;
    case 125:
      return Kind.CloseBrace;
    case 91:
      return Kind.OpenBracket;
    case 93:
      return Kind.CloseBracket;
    case 58:
      return Kind.Colon;
    case 44:
      return Kind.Comma;
    case 34:
      tokenEnd = scanString(text, pos + 1);
      return Kind.String;
    case 47: {
      const next = text.charCodeAt(pos + 1);
      if (next === 47) {
        pos += 2;
        while (pos < len && !isLineBreak(text.charCodeAt(pos))) pos++;
        tokenEnd = pos;
        return Kind.LineComment;
      }
      if (next === 42) {
        pos += 2;
        let closed = false;
        while (pos < len - 1) {
          if (text.charCodeAt(pos) === 42 && text.charCodeAt(pos + 1) === 47) {
            pos += 2;
            closed = true;
            break;
          }
          pos++;
        }
        if (!closed) {
          pos++;
          tokenError = ScanError.UnexpectedEndOfComment;
        }
        tokenEnd = pos;
        return Kind.BlockComment;
      }
      return Kind.Unknown;
    }
    case 45:
      if (pos + 1 === len || !isDigit(text.charCodeAt(pos + 1))) return Kind.Unknown;
      tokenEnd = scanNumber(text, pos + 1);
      return Kind.Number;
  }
  if (isDigit(code)) {
    tokenEnd = scanNumber(text, pos);
    return Kind.Number;
  }
  while (pos < len && isUnknownContent(code)) code = text.charCodeAt(++pos);
  if (pos === start) return Kind.Unknown;
  tokenEnd = pos;
  if (isWord(text, start, pos, 'true')) return Kind.True;
  if (isWord(text, start, pos, 'false')) return Kind.False;
  if (isWord(text, start, pos, 'null')) return Kind.Null;
  return Kind.Unknown;
}

type Token = { startIndex: number; scopes: string };

// One line's tokens, kept between lines, and a list of each short length to hand them over in:
// emptying and refilling one list would give it a new backing store on every line.
const kept: Token[] = [];
const lists: Token[][] = [];
const KEPT_LIST_LENGTH = 64;
const INITIAL = new JsonLineState(null, false, null);
const result: { tokens: Token[]; endState: JsonLineState } = { tokens: [], endState: INITIAL };

/** One line's tokens and end state, as the editor's own JSON tokenizer gives them. What it returns is good until the next call. */
export function tokenizeJsonLine(line: string, state: JsonLineState): { tokens: Token[]; endState: JsonLineState } {
  // a string or comment the line before left open goes on here
  let inserted = 0;
  if (state.scanError === ScanError.UnexpectedEndOfString) {
    line = '"' + line;
    inserted = 1;
  } else if (state.scanError === ScanError.UnexpectedEndOfComment) {
    line = '/*' + line;
    inserted = 2;
  }
  let lastWasColon = state.lastWasColon;
  let parents = state.parents;
  let endState = state;
  let count = 0;
  let pos = 0;
  let adjust = false;
  while (pos < line.length) {
    let offset = pos;
    const kind = scan(line, pos);
    pos = tokenEnd;
    if (adjust) offset -= inserted;
    adjust = inserted > 0;
    let scope = KIND_SCOPES[kind];
    if (kind === Kind.OpenBrace || kind === Kind.OpenBracket) {
      parents = new Parents(parents, kind === Kind.OpenBrace ? Parent.Object : Parent.Array);
    } else if (kind === Kind.CloseBrace || kind === Kind.CloseBracket) {
      parents = parents ? parents.parent : null;
    } else if (kind === Kind.String) {
      scope = lastWasColon || (parents ? parents.type : Parent.Object) === Parent.Array ? VALUE_STRING : PROPERTY_NAME;
    }
    // a colon makes the next string a value; any other token but a comment, a space or an unknown one ends that
    if (kind <= Kind.Number) lastWasColon = kind === Kind.Colon;
    endState = Parents.state(parents, tokenError, lastWasColon);
    const token = (kept[count++] ??= { startIndex: 0, scopes: '' });
    token.startIndex = offset;
    token.scopes = scope;
  }
  if (count <= KEPT_LIST_LENGTH) {
    const list = (lists[count] ??= new Array<Token>(count));
    for (let at = 0; at < count; at++) list[at] = kept[at];
    result.tokens = list;
  } else result.tokens = kept.slice(0, count);
  result.endState = endState;
  return result;
}

/** The JSON tokens provider that the editor's own gives way to. */
export const jsonTokensProvider: Monaco.languages.TokensProvider = {
  getInitialState: () => INITIAL,
  tokenize: (line, state) => tokenizeJsonLine(line, state as JsonLineState),
};

/** The language of long read-only JSON bodies, coloured by the same tokenizer. */
export const JSON_VIEW_LANGUAGE = 'json-view';
