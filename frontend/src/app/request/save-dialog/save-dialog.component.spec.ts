import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Collection } from '../../core/models';
import { SaveDialogComponent, SaveDialogResult } from './save-dialog.component';
import { collectionOf } from '../../core/testing/fakes';

const collection = (id: string, name: string): Collection => collectionOf(id, { name });

@Component({
  imports: [SaveDialogComponent],
  template: `<app-save-dialog
    [show]="show"
    [collections]="collections"
    [initialName]="name"
    (save)="saved.push($event)"
    (cancel)="show = false; cancels = cancels + 1"
  />`,
})
class HostComponent {
  show = false;
  name = 'https://h/users';
  collections = [collection('r', 'Root'), collection('n', 'Nested'), collection('d', 'Deep')];
  saved: SaveDialogResult[] = [];
  cancels = 0;
}

describe('SaveDialogComponent', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  const q = <T extends Element>(sel: string) => fixture.nativeElement.querySelector(sel) as T;
  const nameInput = () => q<HTMLInputElement>('.sd-body input');
  const saveButton = () => q<HTMLButtonElement>('.sd-primary');

  beforeEach(async () => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    fixture.detectChanges();
  });

  async function open(): Promise<void> {
    host.show = true;
    fixture.detectChanges();
    await fixture.whenStable();
    fixture.detectChanges();
  }

  async function typeName(text: string): Promise<void> {
    nameInput().value = text;
    nameInput().dispatchEvent(new Event('input'));
    fixture.detectChanges();
    await fixture.whenStable();
    fixture.detectChanges();
  }

  it('starts with the initial name and no collection, and emits the trimmed name', async () => {
    await open();
    expect(nameInput().value).toBe('https://h/users');
    expect(q('.sd-trigger-text').textContent).toBe('No Collection');
    await typeName('  Users  ');
    saveButton().click();
    expect(host.saved).toEqual([{ name: 'Users', collectionId: '' }]);
  });

  it('keeps Save disabled and silent for a blank name', async () => {
    await open();
    await typeName('   ');
    expect(saveButton().disabled).toBe(true);
    fixture.debugElement.query((d) => d.componentInstance instanceof SaveDialogComponent).componentInstance.onSave();
    expect(host.saved).toEqual([]);
  });

  it('lists every collection flat and reports the chosen one', async () => {
    await open();
    q<HTMLButtonElement>('.sd-trigger').click();
    fixture.detectChanges();
    const options = Array.from(fixture.nativeElement.querySelectorAll('.sd-option')) as HTMLButtonElement[];
    expect(options.map((o) => o.textContent!.trim())).toEqual(['No Collection', 'Root', 'Nested', 'Deep']);
    options[3].click();
    fixture.detectChanges();
    expect(q('.sd-list')).toBeNull();
    expect(q('.sd-trigger-text').textContent).toBe('Deep');
    saveButton().click();
    expect(host.saved).toEqual([{ name: 'https://h/users', collectionId: 'd' }]);
  });

  it('closes the list on a click inside the box, and cancels on the overlay', async () => {
    await open();
    q<HTMLButtonElement>('.sd-trigger').click();
    fixture.detectChanges();
    q<HTMLElement>('.dialog-title').click();
    fixture.detectChanges();
    expect(q('.sd-list')).toBeNull();
    expect(host.cancels).toBe(0);
    q<HTMLElement>('.app-dialog-backdrop').click();
    fixture.detectChanges();
    expect(host.cancels).toBe(1);
    expect(q('.sd-box')).toBeNull();
  });

  it('resets name and collection when opened again after a cancel', async () => {
    await open();
    await typeName('Changed');
    q<HTMLButtonElement>('.sd-trigger').click();
    fixture.detectChanges();
    (fixture.nativeElement.querySelectorAll('.sd-option')[1] as HTMLButtonElement).click();
    q<HTMLButtonElement>('.sd-btn').click();
    fixture.detectChanges();
    await open();
    expect(nameInput().value).toBe('https://h/users');
    expect(q('.sd-trigger-text').textContent).toBe('No Collection');
  });
});
