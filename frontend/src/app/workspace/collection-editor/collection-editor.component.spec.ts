import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { CollectionService } from '../../core/collection.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { KeyValuePair, SavedRequest } from '../../core/models';
import { LOCAL_STORAGE } from '../../core/tokens';
import { CollectionDto } from '../../core/wire';
import { MemoryStorage } from '../../core/testing/fakes';
import { VarInputComponent } from '../../request/var-input/var-input.component';
import { CollectionEditorComponent } from './collection-editor.component';

const API = 'http://localhost:5555/api';
const kv = (key: string, value: string, enabled = true): KeyValuePair => ({ id: key, key, value, enabled });
const dto = (id: string, name: string, fields: Partial<CollectionDto> = {}): CollectionDto => ({
  id,
  name,
  parentId: null,
  requests: [],
  headersJson: '[]',
  queryParamsJson: '[]',
  authJson: '{"type":"none"}',
  variablesJson: '[]',
  inheritHeaders: true,
  inheritQueryParams: true,
  inheritAuth: true,
  inheritVariables: true,
  ...fields,
});

/** Types a value into a row of a table, as a person does: `table` 0 is the shown tab's, 1 the global block's. */
function typeValue(fixture: ComponentFixture<unknown>, row: number, value: string, table = 0): void {
  fixture.detectChanges();
  const tables = fixture.debugElement.queryAll(By.css('app-key-value-editor'));
  const inputs = tables[table].queryAll(By.css('.kv-row'))[row].queryAll(By.directive(VarInputComponent));
  (inputs[1].componentInstance as VarInputComponent).valueChange.emit(value);
}

function setup(collections: CollectionDto[], globals: KeyValuePair[] = []) {
  TestBed.configureTestingModule({
    providers: [provideHttpClient(), provideHttpClientTesting(), { provide: LOCAL_STORAGE, useValue: new MemoryStorage() }],
  });
  const http = TestBed.inject(HttpTestingController);
  const service = TestBed.inject(CollectionService);
  const globalVars = TestBed.inject(GlobalVariablesService);
  service.load().subscribe();
  http.expectOne(`${API}/collections`).flush(collections);
  http.expectOne(`${API}/requests`).flush([]);
  globalVars.load().subscribe();
  http.expectOne(`${API}/settings/global-variables`).flush(JSON.stringify(globals));
  service.selectedCollectionId.set(collections[0]?.id ?? null);
  const fixture = TestBed.createComponent(CollectionEditorComponent);
  fixture.detectChanges();
  const editor = fixture.componentInstance;
  const el = fixture.nativeElement as HTMLElement;
  const globalsGet = () => http.expectOne((r) => r.method === 'GET' && r.url === `${API}/settings/global-variables`);
  return { http, service, globalVars, fixture, editor, el, globalsGet };
}

describe('CollectionEditorComponent', () => {
  afterEach(() => TestBed.inject(HttpTestingController).verify());

  it('keeps unsaved edits when an unrelated change rebuilds the record, and reloads on its own stored change', () => {
    const { http, service, fixture, editor, globalsGet } = setup([dto('a', 'A', { headersJson: JSON.stringify([kv('h', '1')]) })]);
    globalsGet().flush('[]');
    typeValue(fixture, 0, 'typed');

    // Adding a request gives the collection a new record with the same settings.
    const request = { id: 'r', name: 'r', method: 'GET', url: '' } as SavedRequest;
    service.addRequestToCollection('a', request).subscribe();
    http.expectOne(`${API}/collections/a/requests`).flush(dto('a', 'A', { requests: [] }));
    service.rename('a', 'Renamed').subscribe();
    http.expectOne(`${API}/collections/a`).flush(dto('a', 'Renamed'));
    fixture.detectChanges();
    expect(editor.headers()[0].value).toBe('typed');
    expect(fixture.nativeElement.textContent).toContain('Renamed');

    // Another client's stored change, read back by a load, does replace the working copy.
    service.load().subscribe();
    http.expectOne(`${API}/collections`).flush([dto('a', 'Renamed', { headersJson: JSON.stringify([kv('h', 'stored')]) })]);
    http.expectOne(`${API}/requests`).flush([]);
    fixture.detectChanges();
    expect(editor.headers()[0].value).toBe('stored');
  });

  it('sends the full update without edits, leaves the record untouched by edits, and shows the answer', () => {
    const { http, service, fixture, editor, globalsGet } = setup([dto('a', 'A', { variablesJson: JSON.stringify([kv('v', '1')]) })]);
    globalsGet().flush('[]');
    editor.activeTab.set('variables');
    typeValue(fixture, 0, 'edited');
    expect(service.allCollectionsFlat()[0].variables[0].value).toBe('1');
    editor.save();
    const req = http.expectOne(`${API}/collections/a`);
    expect(req.request.method).toBe('PATCH');
    expect(JSON.parse(req.request.body.variablesJson)[0].value).toBe('edited');
    req.flush(dto('a', 'A', { variablesJson: JSON.stringify([kv('v', 'answered')]) }));
    fixture.detectChanges();
    expect(editor.variables()[0].value).toBe('answered');
    expect(editor.saveSuccess()).toBe(true);
  });

  it('keeps what was typed while its save was on the way, unsaved, and saves it next', () => {
    const { http, service, fixture, editor, globalsGet } = setup([dto('a', 'A', { headersJson: JSON.stringify([kv('h', '1')]) })]);
    globalsGet().flush('[]');
    typeValue(fixture, 0, 'sent');
    editor.save();
    const first = http.expectOne(`${API}/collections/a`);
    typeValue(fixture, 0, 'typed meanwhile');
    editor.inheritAuth.set(false);
    first.flush(dto('a', 'A', { headersJson: JSON.stringify([kv('h', 'sent')]) }));
    fixture.detectChanges();
    expect(service.allCollectionsFlat()[0].headers[0].value).toBe('sent');
    expect(editor.headers()[0].value).toBe('typed meanwhile');
    expect(editor.inheritAuth()).toBe(false);
    // the flag says saved only when what is shown was saved
    expect(editor.saveSuccess()).toBe(false);

    editor.save();
    const second = http.expectOne(`${API}/collections/a`);
    expect(JSON.parse(second.request.body.headersJson)[0].value).toBe('typed meanwhile');
    expect(second.request.body.inheritAuth).toBe(false);
    second.flush(dto('a', 'A', { headersJson: JSON.stringify([kv('h', 'typed meanwhile')]), inheritAuth: false }));
    fixture.detectChanges();
    expect(editor.saveSuccess()).toBe(true);
  });

  it.each([
    ['s', {}, true],
    ['S', {}, true],
    ['s', { shiftKey: true }, false],
    ['s', { altKey: true }, false],
  ])('Ctrl+%s %o saves the collection only: %s', (key, mods, saves) => {
    const { http, globalsGet } = setup([dto('a', 'A')]);
    globalsGet().flush('[]');
    const event = new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true, ...mods });
    document.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(saves);
    const calls = http.match(() => true);
    expect(calls.map((c) => `${c.request.method} ${c.request.url}`)).toEqual(saves ? [`PATCH ${API}/collections/a`] : []);
    calls.forEach((c) => c.flush(dto('a', 'A')));
  });

  it('offers the collection value over a global one and never a disabled global', () => {
    const { editor, globalsGet } = setup([dto('a', 'A', { variablesJson: JSON.stringify([kv('host', 'col')]) })]);
    globalsGet().flush(JSON.stringify([kv('host', 'global'), kv('off', 'x', false), kv('g', 'only')]));
    expect(editor.allVariables.map((v) => `${v.key}=${v.value}`)).toEqual(['host=col', 'g=only']);
  });

  it.each([
    ['the later of two enabled rows, as sends use it', [kv('host', 'first'), kv('host', 'second')], 'host=second'],
    ['the enabled row over a later disabled one', [kv('host', 'first'), kv('host', 'off', false)], 'host=first'],
  ])('offers, for a key repeated in the collection, %s', (_, rows, shown) => {
    const { editor, globalsGet } = setup([dto('a', 'A', { variablesJson: JSON.stringify(rows) })]);
    globalsGet().flush(JSON.stringify([kv('host', 'global')]));
    expect(editor.allVariables.map((v) => `${v.key}=${v.value}`)).toEqual([shown]);
  });

  it('falls back from the Inherit tab when a top-level collection is shown', () => {
    const { service, fixture, editor, el, globalsGet } = setup([dto('p', 'Parent'), dto('c', 'Child', { parentId: 'p' })]);
    globalsGet().flush('[]');
    service.selectedCollectionId.set('c');
    fixture.detectChanges();
    editor.activeTab.set('inherit');
    fixture.detectChanges();
    expect(el.querySelectorAll('input[type=checkbox]').length).toBeGreaterThanOrEqual(4);
    service.selectedCollectionId.set('p');
    fixture.detectChanges();
    expect(editor.activeTab()).toBe('headers');
    expect([...el.querySelectorAll('[role=tab]')].map((t) => t.textContent?.trim())).toEqual(['Headers', 'Params', 'Auth', 'Variables']);
  });

  it("says on the Inherit tab that each flag switches the sub-collection's own settings, and stores the flag as before", () => {
    const { http, service, fixture, editor, el, globalsGet } = setup([dto('p', 'Parent'), dto('c', 'Child', { parentId: 'p' })]);
    globalsGet().flush('[]');
    service.selectedCollectionId.set('c');
    fixture.detectChanges();
    editor.activeTab.set('inherit');
    fixture.detectChanges();
    const text = (node: Element | null) => node?.textContent?.replace(/\s+/g, ' ').trim();
    expect(text(el.querySelector('.ce-hint'))).toBe(
      "Choose which of this sub-collection's own settings reach its requests. Settings of the parent collections still arrive whatever is chosen here.",
    );
    const labels = [...el.querySelectorAll('.ce-checks label')];
    expect(labels.map(text)).toEqual([
      "Apply this sub-collection's headers",
      "Apply this sub-collection's query params",
      "Apply this sub-collection's auth",
      "Apply this sub-collection's variables",
    ]);
    const headers = labels[0].querySelector('input')!;
    headers.checked = false;
    headers.dispatchEvent(new Event('change'));
    editor.save();
    const patch = http.expectOne(`${API}/collections/c`);
    expect(patch.request.body).toMatchObject({
      inheritHeaders: false,
      inheritQueryParams: true,
      inheritAuth: true,
      inheritVariables: true,
    });
    patch.flush(dto('c', 'Child', { parentId: 'p', inheritHeaders: false }));
  });

  it('shows "No collection selected." once the collection is gone', () => {
    const { http, service, fixture, el, globalsGet } = setup([dto('a', 'A')]);
    globalsGet().flush('[]');
    service.delete('a').subscribe();
    http.expectOne(`${API}/collections/a`).flush(null);
    fixture.detectChanges();
    expect(el.textContent).toContain('No collection selected.');
  });

  describe('global variables block', () => {
    const saveButton = (el: HTMLElement) => el.querySelector<HTMLButtonElement>('.ce-globals .save-button')!;

    it('keeps Save disabled after a failed load and holds the loaded globals, not an empty list', () => {
      const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const { fixture, editor, el, globalsGet } = setup([dto('a', 'A')], [kv('keep', 'me')]);
      globalsGet().flush('down', { status: 500, statusText: 'Server Error' });
      fixture.detectChanges();
      expect(saveButton(el).disabled).toBe(true);
      expect(editor.globalVariables().map((v) => v.key)).toEqual(['keep']);
      editor.saveGlobalVars();
      expect(logged).toHaveBeenCalled();
      logged.mockRestore();
    });

    it('keeps later edits from the service until the next save', () => {
      const { http, globalVars, fixture, editor, el, globalsGet } = setup([dto('a', 'A')]);
      globalsGet().flush(JSON.stringify([kv('g', '1')]));
      fixture.detectChanges();
      expect(saveButton(el).disabled).toBe(false);
      editor.saveGlobalVars();
      http.expectOne((r) => r.method === 'PUT').flush('');
      typeValue(fixture, 0, 'unsaved', 1);
      expect(editor.globalVariables()[0].value).toBe('unsaved');
      expect(globalVars.variables()[0].value).toBe('1');
      expect(editor.globalSaveSuccess()).toBe(true);
    });
  });
});
