import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { KeyValuePair } from '../../core/models';
import { VarInputComponent } from '../var-input/var-input.component';
import { KeyValueEditorComponent, singularLabel } from './key-value-editor.component';

describe('singularLabel', () => {
  it.each([
    ['Headers', 'header'],
    ['Query parameters', 'query parameter'],
    ['Parameters', 'parameter'],
    ['Variables', 'variable'],
    ['Items', 'item'],
    ['Data', 'data'],
    ['Class', 'clas'],
  ])('%s → %s', (label, expected) => expect(singularLabel(label)).toBe(expected));
});

@Component({
  imports: [KeyValueEditorComponent],
  template: `
    <app-key-value-editor [label]="label" [pairs]="rows" (pairsChange)="emitted.push($event)" />
    <app-key-value-editor label="Headers" [pairs]="other" (pairsChange)="other = $event" />
  `,
})
class HostComponent {
  label = 'Query parameters';
  rows: KeyValuePair[] = [
    { id: 'same', key: 'a', value: '1', enabled: true },
    { id: 'same', key: 'b', value: '2', enabled: true },
    { id: 'c', key: '', value: '', enabled: false },
  ];
  other: KeyValuePair[] = [];
  emitted: KeyValuePair[][] = [];
}

describe('KeyValueEditorComponent', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  const first = () => fixture.nativeElement.querySelectorAll('app-key-value-editor')[0] as HTMLElement;
  const second = () => fixture.nativeElement.querySelectorAll('app-key-value-editor')[1] as HTMLElement;
  const rowsOf = (el: HTMLElement) => Array.from(el.querySelectorAll('[role="row"].kv-row')) as HTMLElement[];

  beforeEach(() => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    fixture.detectChanges();
  });

  it('labels the table and its add button', () => {
    expect(first().querySelector('[role="table"]')!.getAttribute('aria-label')).toBe('Query parameters');
    expect(first().querySelector('.kv-add')!.textContent!.trim()).toBe('Add query parameter');
  });

  it('names the controls of a row without a key "row"', () => {
    const row = rowsOf(first())[2];
    expect(row.querySelector('input[type=checkbox]')!.getAttribute('aria-label')).toBe('Enable row');
    expect(row.querySelector('.kv-remove')!.getAttribute('aria-label')).toBe('Remove row');
    expect(row.classList.contains('kv-off')).toBe(true);
  });

  it('edits into new rows and lists, leaving the rows it was given as they were', () => {
    const given = host.rows.map((r) => ({ ...r }));
    const box = rowsOf(first())[0].querySelector('input[type=checkbox]') as HTMLInputElement;
    box.click();
    const valueInput = fixture.debugElement.queryAll(By.css('.kv-row'))[1].queryAll(By.directive(VarInputComponent))[1]
      .componentInstance as VarInputComponent;
    valueInput.valueChange.emit('B2');
    expect(host.emitted.length).toBe(2);
    expect(host.rows).toEqual(given);
    expect(host.emitted[0]).not.toBe(host.rows);
    expect(host.emitted[1].map((r) => [r.key, r.value, r.enabled])).toEqual([
      ['a', '1', false],
      ['b', 'B2', true],
      ['', '', false],
    ]);
    expect(host.emitted[1][2]).toBe(host.rows[2]);
  });

  it('keeps the edited row in place, so its input keeps the focus', () => {
    const keyInput = () => fixture.nativeElement.querySelectorAll('.kv-row app-var-input')[0] as HTMLElement;
    const before = keyInput();
    (fixture.debugElement.queryAll(By.directive(VarInputComponent))[0].componentInstance as VarInputComponent).valueChange.emit('a2');
    fixture.detectChanges();
    expect(keyInput()).toBe(before);
  });

  // Keys arrive faster than frames: each edit here lands before the view is drawn again.
  it.each([
    [
      'two keys in one cell',
      [
        ['key', 0, 'a1'],
        ['key', 0, 'a12'],
      ],
      ['a12', '1', true],
    ],
    [
      'a key, then the value of the same row',
      [
        ['key', 0, 'a1'],
        ['value', 0, '11'],
      ],
      ['a1', '11', true],
    ],
    [
      'a check, then a key',
      [
        ['check', 0],
        ['key', 0, 'a1'],
      ],
      ['a1', '1', false],
    ],
    [
      'a removal, then a key in the row after it',
      [
        ['remove', 0],
        ['key', 1, 'b2'],
      ],
      ['b2', '2', true],
    ],
  ] as const)('%s build on each other', (_name, steps, expected) => {
    const cells = () => fixture.debugElement.queryAll(By.css('app-key-value-editor'))[0].queryAll(By.directive(VarInputComponent));
    const shownRows = rowsOf(first());
    const shownCells = cells();
    for (const [what, row, text] of steps as readonly (readonly [string, number, string?])[]) {
      if (what === 'check') (shownRows[row].querySelector('input[type=checkbox]') as HTMLInputElement).click();
      else if (what === 'remove') (shownRows[row].querySelector('.kv-remove') as HTMLButtonElement).click();
      else (shownCells[row * 2 + (what === 'key' ? 0 : 1)].componentInstance as VarInputComponent).valueChange.emit(text!);
    }
    const last = host.emitted.at(-1)!;
    const edited = last.find((r) => r.key === expected[0])!;
    expect([edited.key, edited.value, edited.enabled]).toEqual(expected);
    expect(last).toHaveLength(steps.some(([what]) => what === 'remove') ? 2 : 3);
  });

  it('removes only the row acted on when two rows share an id', () => {
    (rowsOf(first())[1].querySelector('.kv-remove') as HTMLButtonElement).click();
    const emitted = host.emitted[0];
    expect(emitted).not.toBe(host.rows);
    expect(emitted.map((r) => r.key)).toEqual(['a', '']);
    fixture.detectChanges();
    expect(rowsOf(first()).length).toBe(2);
  });

  it('numbers added rows with one counter for the whole page', () => {
    (first().querySelector('.kv-add') as HTMLButtonElement).click();
    (second().querySelector('.kv-add') as HTMLButtonElement).click();
    const a = Number(host.emitted[0][3].id!.slice(3));
    const b = Number(host.other[0].id!.slice(3));
    expect(host.emitted[0][3]).toEqual({ id: `kv-${a}`, key: '', value: '', enabled: true });
    expect(b).toBe(a + 1);
    fixture.detectChanges();
    expect(rowsOf(first()).length).toBe(4);
  });
});
