import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { FormDataEntry } from '../../core/auth-records';
import { BodyEditorComponent } from './body-editor.component';

@Component({
  imports: [BodyEditorComponent],
  template: `
    <app-body-editor
      bodyType="form-data"
      [formDataEntries]="entries"
      (formDataEntriesChange)="changed.push($event)"
      (formDataEntriesTyped)="typed.push($event)"
    />
  `,
})
class HostComponent {
  entries: FormDataEntry[] = [
    { id: 'a', key: 'note', value: 'hi', type: 'text', enabled: true },
    { id: 'b', key: 'doc', value: '', type: 'file', fileName: 'a.txt', enabled: true },
  ];
  changed: FormDataEntry[][] = [];
  typed: FormDataEntry[][] = [];
}

describe('BodyEditorComponent form-data rows', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  let given: FormDataEntry[];
  const rows = () => [...(fixture.nativeElement as HTMLElement).querySelectorAll<HTMLElement>('[data-testid=form-data-row]')];

  beforeEach(() => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    given = host.entries.map((e) => ({ ...e }));
    fixture.detectChanges();
  });

  function type(row: number, label: 'Key' | 'Value', text: string): void {
    const input = rows()[row].querySelector<HTMLInputElement>(`input[aria-label=${label}]`)!;
    input.value = text;
    input.dispatchEvent(new Event('input'));
  }

  it.each([
    ['Key', { key: 'note2' }],
    ['Value', { value: 'hello' }],
  ] as const)('typing in a %s gives a new list with a new entry, the given entries untouched', (label, change) => {
    type(0, label, Object.values(change)[0]);
    expect(host.entries).toEqual(given);
    expect(host.typed).toHaveLength(1);
    const [list] = host.typed;
    expect(list).not.toBe(host.entries);
    expect(list[0]).not.toBe(host.entries[0]);
    expect(list[0]).toEqual({ ...given[0], ...change });
    expect(list[1]).toBe(host.entries[1]);
    // typing is not an edit the host marks
    expect(host.changed).toEqual([]);
  });

  it('a key and then a value typed before the view is drawn again are both kept', () => {
    type(0, 'Key', 'note2');
    type(0, 'Value', 'hello');
    expect(host.typed.at(-1)![0]).toEqual({ ...given[0], key: 'note2', value: 'hello' });
  });

  it('changes type and removes into new lists, leaving the given entries as they were', () => {
    (rows()[1].querySelector('.be-toggle button') as HTMLButtonElement).click();
    (rows()[0].querySelector('.be-remove') as HTMLButtonElement).click();
    expect(host.entries).toEqual(given);
    expect(host.changed[0][1]).toEqual({ id: 'b', key: 'doc', value: '', type: 'text', enabled: true });
    expect(host.changed[1].map((e) => e.id)).toEqual(['b']);
  });
});
