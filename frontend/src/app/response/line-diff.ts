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

/** Line i is compared with line i; there is deliberately no search for inserted lines. */
export function computeLineDiff(bodyA: string | null | undefined, bodyB: string | null | undefined): LineDiff {
  const linesA = normalizeDiffBody(bodyA).split('\n');
  const linesB = normalizeDiffBody(bodyB).split('\n');
  const count = Math.max(linesA.length, linesB.length);
  const a: DiffLine[] = new Array(count);
  const b: DiffLine[] = new Array(count);
  for (let i = 0; i < count; i++) {
    const left = linesA[i] ?? '';
    const right = linesB[i] ?? '';
    if (left === right) {
      a[i] = b[i] = { type: 'equal', text: left };
    } else {
      a[i] = { type: 'remove', text: left };
      b[i] = { type: 'add', text: right };
    }
  }
  return { a, b };
}
