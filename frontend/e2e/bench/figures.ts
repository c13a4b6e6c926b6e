import type { Page } from '@playwright/test';

/** Prints one figure: the line `make bench` gathers into its table, then a readable one. */
export function row(name: string, quillon: number, reference: number, unit: string): void {
  console.log(`figure\tpage: ${name}\t${quillon.toFixed(3)}\t${reference >= 0 ? reference.toFixed(3) : '-'}\t${unit}`);
  const ratio = reference > 0 ? (quillon / reference).toFixed(2) + '×' : '—';
  console.log(
    `${name.padEnd(44)} ${`${quillon.toFixed(0)} ${unit}`.padStart(10)}   reference ${`${reference.toFixed(0)} ${unit}`.padStart(10)}   ratio ${ratio}`,
  );
}

/** The longest of the page's recorded long tasks (`window.__tasks`, [start, length]) that overlaps from..to. */
export async function longestTask(page: Page, from = 0, to = Infinity): Promise<number> {
  const tasks = await page.evaluate(() => (window as unknown as { __tasks: [number, number][] }).__tasks);
  return tasks.filter(([start, length]) => start + length >= from && start <= to).reduce((m, [, length]) => Math.max(m, length), 0);
}
