import { TestBed } from '@angular/core/testing';
import { OVERSCAN_ROWS, UNMEASURED_VIEW_ROWS } from '../../shared/virtual-rows/virtual-rows';
import { PreviewTableComponent } from './preview-table.component';

describe('PreviewTableComponent', () => {
  async function render(rows: unknown[], keys: string[]) {
    const fixture = TestBed.createComponent(PreviewTableComponent);
    fixture.componentRef.setInput('rows', rows);
    fixture.componentRef.setInput('keys', keys);
    fixture.autoDetectChanges();
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const cells = () =>
      [...el.querySelectorAll('tbody tr:not(.pt-space)')].map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent));
    const spaces = () => [...el.querySelectorAll<HTMLElement>('tbody tr.pt-space')].map((r) => parseFloat(r.style.height));
    return { fixture, el, cells, spaces };
  }

  it('draws only the rows in view, with their cells, and holds the place of the others', async () => {
    const rows = Array.from({ length: 5000 }, (_, i) => ({ id: i, name: `item ${i}`, tags: [i] }));
    const { fixture, el, cells, spaces } = await render(rows, ['id', 'name', 'tags']);
    const drawn = UNMEASURED_VIEW_ROWS + OVERSCAN_ROWS;
    expect(cells()).toHaveLength(drawn);
    expect(cells()[1]).toEqual(['1', 'item 1', '1']);
    expect(spaces()).toEqual([(5000 - drawn) * 29]);
    Object.defineProperty(el, 'scrollTop', { value: 2000 * 29, writable: true });
    el.dispatchEvent(new Event('scroll'));
    await fixture.whenStable();
    expect(cells()[OVERSCAN_ROWS]).toEqual(['2000', 'item 2000', '2000']);
    expect(spaces()).toEqual([(2000 - OVERSCAN_ROWS) * 29, (5000 - 2000 - UNMEASURED_VIEW_ROWS - OVERSCAN_ROWS) * 29]);
    expect([...el.querySelectorAll('th')].map((c) => c.textContent)).toEqual(['id', 'name', 'tags']);
  });

  it('draws every row of a short array, with no place holders', async () => {
    const { cells, spaces } = await render([{ a: 1 }, null, { a: null }], ['a']);
    expect(cells()).toEqual([['1'], [''], ['']]);
    expect(spaces()).toEqual([]);
  });
});
