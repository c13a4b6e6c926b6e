// `{{name}}` substitution and the environment colours.
import { KeyValuePair } from './models';

const PLACEHOLDER = /\{\{(\w+)\}\}/g;

/**
 * Replaces each `{{name}}` with the value of the first enabled row of that exact key, searching the
 * layers in order. A replacer function keeps `$&` and the like literal, and inserted values are not
 * scanned again. A name no row matches stays as written.
 */
export function substitute(text: string | null | undefined, layers: readonly (readonly KeyValuePair[])[]): string {
  return (text ?? '').replace(PLACEHOLDER, (placeholder: string, name: string) => {
    for (const layer of layers) {
      const row = layer.find((r) => r.enabled && r.key === name);
      if (row) return row.value ?? '';
    }
    return placeholder;
  });
}

const PRODUCTION = /\bprod|production|live\b/;
const STAGING = /stag|preprod|uat|qa|test/;
const LOCAL = /local|dev/;

/** A colour for an environment's name, built on the theme tokens. */
export function envColor(name: string | null | undefined): string {
  const lower = (name ?? '').toLowerCase();
  if (PRODUCTION.test(lower)) return 'hsl(var(--method-delete))';
  if (STAGING.test(lower)) return 'hsl(var(--method-put))';
  if (LOCAL.test(lower)) return 'hsl(var(--method-get))';
  return 'hsl(var(--brand))';
}

/** Rows that take part in substitution and in the shown counts: enabled and named. */
export function countEnabled(rows: readonly KeyValuePair[] | null | undefined): number {
  return (rows ?? []).filter((r) => r.enabled && !!r.key).length;
}

/** Whether two lists hold the same rows in the same order, field by field. */
export function sameRows(a: readonly KeyValuePair[] | null | undefined, b: readonly KeyValuePair[] | null | undefined): boolean {
  const x = a ?? [];
  const y = b ?? [];
  return (
    x.length === y.length &&
    x.every((r, i) => r.id === y[i].id && r.key === y[i].key && r.value === y[i].value && r.enabled === y[i].enabled)
  );
}
