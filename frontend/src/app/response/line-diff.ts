export type DiffLineType = 'equal' | 'remove' | 'add';

export interface DiffLine {
  readonly type: DiffLineType;
  readonly text: string;
}

export interface LineDiff {
  /** The previous body's column. */
  readonly a: DiffLine[];
  /** The latest body's column. */
  readonly b: DiffLine[];
}

const BYTES_PER_MB = 1048576;

/** JSON is re-indented so that formatting alone makes no difference; anything else stays as it is. */
export function normalizeDiffBody(body: string | null | undefined): string {
  const text = body ?? '';
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

/** Lengths are UTF-16 code units, tested before anything is parsed or split. */
export function exceedsDiffLimit(bodyA: string | null | undefined, bodyB: string | null | undefined, maxDiffSizeMb: number): boolean {
  const limit = maxDiffSizeMb * BYTES_PER_MB;
  return (bodyA ?? '').length > limit || (bodyB ?? '').length > limit;
}

/**
 * A line diff kept as the two normalised texts and where their lines start, so that only the
 * lines in view are ever cut out of them; it crosses from the diff worker in one message.
 */
export interface DiffTable {
  readonly textA: string;
  readonly textB: string;
  /** Where each line of the text starts, then its length plus one. */
  readonly startsA: Uint32Array;
  readonly startsB: Uint32Array;
  /** 1 where the two lines at an index differ. */
  readonly changed: Uint8Array;
  /** The rows of either column. */
  readonly count: number;
  /** The length of the longest line of either text. */
  readonly widest: number;
}

function lineStarts(text: string): Uint32Array {
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines++;
  const starts = new Uint32Array(lines + 1);
  let line = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts[line++] = at + 1;
  starts[lines] = text.length + 1;
  return starts;
}

function lineOf(text: string, starts: Uint32Array, index: number): string {
  return index + 1 < starts.length ? text.slice(starts[index], starts[index + 1] - 1) : '';
}

/** Line i is compared with line i; there is deliberately no search for inserted lines. */
export function diffTable(bodyA: string | null | undefined, bodyB: string | null | undefined): DiffTable {
  const textA = normalizeDiffBody(bodyA);
  const textB = normalizeDiffBody(bodyB);
  const startsA = lineStarts(textA);
  const startsB = lineStarts(textB);
  const count = Math.max(startsA.length, startsB.length) - 1;
  const changed = new Uint8Array(count);
  let widest = 0;
  for (let i = 0; i < count; i++) {
    const left = lineOf(textA, startsA, i);
    const right = lineOf(textB, startsB, i);
    if (left !== right) changed[i] = 1;
    widest = Math.max(widest, left.length, right.length);
  }
  return { textA, textB, startsA, startsB, changed, count, widest };
}

/** The line of one column at `index`: the previous body's on side "a", the latest's on side "b". */
export function diffLineAt(table: DiffTable, side: 'a' | 'b', index: number): DiffLine {
  const text = side === 'a' ? lineOf(table.textA, table.startsA, index) : lineOf(table.textB, table.startsB, index);
  return { type: table.changed[index] ? (side === 'a' ? 'remove' : 'add') : 'equal', text };
}

/** Every line of both columns. */
export function diffLines(table: DiffTable): LineDiff {
  const rows = Array.from({ length: table.count }, (_, i) => i);
  return { a: rows.map((i) => diffLineAt(table, 'a', i)), b: rows.map((i) => diffLineAt(table, 'b', i)) };
}

export function computeLineDiff(bodyA: string | null | undefined, bodyB: string | null | undefined): LineDiff {
  return diffLines(diffTable(bodyA, bodyB));
}

/** A diff asked of the diff worker. */
export interface DiffJob {
  readonly id: number;
  readonly bodyA: string;
  readonly bodyB: string;
}

/** The diff worker's answer. */
export interface DiffAnswer {
  readonly id: number;
  readonly table: DiffTable;
}
