import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Collection } from '../../core/models';
import { InheritBarComponent, InheritedRow } from './inherit-bar.component';
import { collectionOf } from '../../core/testing/fakes';

const collection = (id: string, name: string): Collection => collectionOf(id, { name });

@Component({
  imports: [InheritBarComponent],
  template: `<app-inherit-bar
    label="headers"
    [chain]="chain"
    [inherit]="inherit"
    [skippedIds]="skipped"
    [rows]="rows"
    (inheritChange)="changes.push($event)"
    (toggleSkip)="skips.push($event)"
  />`,
})
class HostComponent {
  chain: Collection[] = [];
  inherit = true;
  skipped: string[] = [];
  rows: InheritedRow[] = [];
  changes: boolean[] = [];
  skips: string[] = [];
}

describe('InheritBarComponent', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  const el = () => fixture.nativeElement.querySelector('app-inherit-bar') as HTMLElement;
  const text = () => el().textContent!.replace(/\s+/g, ' ').trim();

  beforeEach(() => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
  });

  function show(fields: Partial<HostComponent>): void {
    Object.assign(host, fields);
    fixture.detectChanges();
  }

  it('draws nothing for a request without a collection', () => {
    show({});
    expect(el().hidden).toBe(true);
    expect(el().children.length).toBe(0);
  });

  it('offers a switch for one collection, with rows only while inheriting', () => {
    show({ chain: [collection('a', 'API')], rows: [{ key: 'X-Team', value: 'core' }] });
    expect(text()).toContain('Inherited from API');
    expect(Array.from(el().querySelectorAll('.ib-row span')).map((c) => c.textContent)).toEqual(['', 'X-Team', 'core', '']);
    const box = el().querySelector('input[type=checkbox]') as HTMLInputElement;
    expect(box.getAttribute('aria-label')).toBe('Inherit headers from API');
    expect((el().querySelector('.ib-switch') as HTMLElement).title).toBe('Stop inheriting headers');
    box.click();
    expect(host.changes).toEqual([false]);

    show({ inherit: false });
    expect((el().querySelector('.ib-switch') as HTMLElement).title).toBe('Inherit headers');
    expect(el().querySelector('.ib-row')).toBeNull();
  });

  it('offers chips for several collections and says when nothing is inherited', () => {
    show({ chain: [collection('a', 'Root'), collection('b', 'Leaf')], skipped: ['a', 'b'] });
    const chips = Array.from(el().querySelectorAll('.ib-chip')) as HTMLElement[];
    expect(chips.map((c) => [c.textContent!.trim(), c.title, c.classList.contains('ib-skipped')])).toEqual([
      ['Root', 'Include Root', true],
      ['Leaf', 'Include Leaf', true],
    ]);
    expect(text()).toContain('Nothing to inherit');
    expect(el().querySelector('.ib-switch')).toBeNull();
    const leaf = chips[1].querySelector('input') as HTMLInputElement;
    leaf.click();
    leaf.click();
    expect(host.skips).toEqual(['b', 'b']);
  });
});
