import { KeyValuePair } from '../core/models';
import { countEnabled } from '../core/variables';

export const NEW_ENVIRONMENT = 'New environment';

/** "New environment", else "New environment 2", 3, … : the first name no environment has, compared exactly. */
export function freeEnvironmentName(existing: readonly string[]): string {
  const taken = new Set(existing);
  if (!taken.has(NEW_ENVIRONMENT)) return NEW_ENVIRONMENT;
  let n = 2;
  while (taken.has(`${NEW_ENVIRONMENT} ${n}`)) n += 1;
  return `${NEW_ENVIRONMENT} ${n}`;
}

/** A name the editor selects on load, so a fresh environment is renamed by typing. */
export function isFreshEnvironmentName(name: string): boolean {
  return /^New environment( \d+)?$/.test(name);
}

/** "{n} {word}" with the word's plural "s" when n is not 1, n counting enabled, named rows. */
export function countText(rows: readonly KeyValuePair[] | null | undefined, word: string): string {
  const n = countEnabled(rows);
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}
