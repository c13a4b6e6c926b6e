/**
 * The value a number field stores for what was typed: at least its lower bound, and the previous
 * value while the field is empty or holds no number (a cleared field is mid-edit, not zero).
 */
export function numberFieldValue(text: string, lowerBound: number, previous: number): number {
  if (text.trim() === '') return previous;
  const n = Number(text);
  if (!Number.isFinite(n)) return previous;
  return Math.max(lowerBound, n);
}
