import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { EnvironmentService } from '../../core/environment.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { KeyValuePair } from '../../core/models';
import { freeEnvironmentName, isFreshEnvironmentName } from '../environment-names';
import { GlobalVariablesEditorComponent } from '../global-variables-editor/global-variables-editor.component';
import { EnvironmentEditorComponent } from './environment-editor.component';

const API = 'http://localhost:5555/api';
const kv = (key: string, value: string): KeyValuePair => ({ id: key, key, value, enabled: true });
const envDto = (id: string, name: string, vars: KeyValuePair[] = []) => ({
  id,
  name,
  isActive: false,
  variablesJson: JSON.stringify(vars),
});

describe('environment names', () => {
  it.each<[string[], string]>([
    [[], 'New environment'],
    [['New environment', 'New environment 2'], 'New environment 3'],
    [['New environment 2'], 'New environment'],
    [['new environment'], 'New environment'],
  ])('%j gives %s', (names, expected) => expect(freeEnvironmentName(names)).toBe(expected));

  it.each<[string, boolean]>([
    ['New environment', true],
    ['New environment 12', true],
    ['New environment x', false],
    ['New environment2', false],
  ])('%s is fresh: %s', (name, fresh) => expect(isFreshEnvironmentName(name)).toBe(fresh));
});

function setup() {
  TestBed.configureTestingModule({ providers: [provideHttpClient(), provideHttpClientTesting()] });
  return { http: TestBed.inject(HttpTestingController), envs: TestBed.inject(EnvironmentService) };
}

describe('EnvironmentEditorComponent saving', () => {
  function open() {
    const { http, envs } = setup();
    envs.load().subscribe();
    http.expectOne(`${API}/environments`).flush([envDto('a', 'A', [kv('k', '1')]), envDto('b', 'B')]);
    const fixture = TestBed.createComponent(EnvironmentEditorComponent);
    fixture.detectChanges();
    return { http, envs, fixture, editor: fixture.componentInstance };
  }

  it('an answer arriving after a switch leaves the other environment dirty and its draft in place', () => {
    const { http, envs, fixture, editor } = open();
    editor.variables.set([{ ...editor.variables()[0], value: '2' }]);
    editor.onEdit();
    editor.save();
    envs.editingId.set('b');
    fixture.detectChanges();
    editor.name.set('B2');
    editor.onEdit();
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'A', [kv('k', '2')]));
    expect(envs.drafts().has('a')).toBe(false);
    expect(envs.drafts().get('b')?.name).toBe('B2');
    expect(editor.dirty()).toBe(true);
    expect(editor.saved()).toBe(false);
  });

  it('edits typed while the call runs keep their draft and the dirty mark', () => {
    const { http, envs, editor } = open();
    editor.name.set('A1');
    editor.onEdit();
    editor.save();
    editor.name.set('A12');
    editor.onEdit();
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'A1', [kv('k', '1')]));
    expect(envs.drafts().get('a')?.name).toBe('A12');
    expect(editor.dirty()).toBe(true);
    expect(editor.saved()).toBe(false);
  });

  it('a failed save keeps the draft and never shows "Saved"', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { http, envs, editor } = open();
    editor.name.set('A1');
    editor.onEdit();
    editor.save();
    http.expectOne(`${API}/environments/a`).flush('no', { status: 500, statusText: 'Server Error' });
    expect(envs.drafts().has('a')).toBe(true);
    expect(editor.saved()).toBe(false);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });

  it('a save that re-sorts the list keeps the environment shown by fallback, and shows "Saved"', () => {
    const { http, envs } = setup();
    envs.load().subscribe();
    http.expectOne(`${API}/environments`).flush([envDto('a', 'Alpha'), envDto('b', 'Beta')]);
    const fixture = TestBed.createComponent(EnvironmentEditorComponent);
    fixture.detectChanges();
    const editor = fixture.componentInstance;
    expect(editor.loadedId).toBe('a');
    editor.name.set('Zulu');
    editor.onEdit();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }));
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'Zulu'));
    fixture.detectChanges();
    expect(envs.environments().map((e) => e.name)).toEqual(['Beta', 'Zulu']);
    expect(envs.selected()?.id).toBe('a');
    expect(editor.loadedId).toBe('a');
    expect(editor.name()).toBe('Zulu');
    expect(editor.saved()).toBe(true);
    expect((fixture.nativeElement as HTMLElement).textContent).toContain('Saved');
  });

  it.each(['s', 'S'])('Ctrl+%s saves; a name of spaces does not', (key) => {
    const { http, editor } = open();
    editor.name.set('   ');
    editor.onEdit();
    document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true }));
    http.expectNone(`${API}/environments/a`);
    editor.name.set('A2');
    editor.onEdit();
    document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true }));
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'A2'));
  });
});

describe('EnvironmentEditorComponent name selection', () => {
  it.each<[string, boolean, boolean]>([
    ['New environment 3', false, true],
    ['New environment 3', true, false],
    ['Staging', false, false],
  ])('%s with a draft %s: name text selected %s', async (name, withDraft, selects) => {
    const { http, envs } = setup();
    envs.load().subscribe();
    http.expectOne(`${API}/environments`).flush([envDto('a', name)]);
    if (withDraft) envs.setDraft('a', { name, variables: [] });
    const select = vi.spyOn(HTMLInputElement.prototype, 'select');
    const fixture = TestBed.createComponent(EnvironmentEditorComponent);
    fixture.detectChanges();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(select).toHaveBeenCalledTimes(selects ? 1 : 0);
    expect(fixture.componentInstance.dirty()).toBe(withDraft);
    select.mockRestore();
  });
});

describe('GlobalVariablesEditorComponent saving', () => {
  function open(draft: KeyValuePair[] | null = null) {
    const { http } = setup();
    const globals = TestBed.inject(GlobalVariablesService);
    globals.load().subscribe();
    http.expectOne(`${API}/settings/global-variables`).flush(JSON.stringify([kv('g', '1')]));
    globals.draft.set(draft);
    const fixture = TestBed.createComponent(GlobalVariablesEditorComponent);
    fixture.detectChanges();
    return { http, globals, fixture, editor: fixture.componentInstance };
  }

  it('sends a copy and keeps edits typed during the call as the draft', () => {
    const { http, globals, fixture, editor } = open();
    editor.onEdit([{ ...editor.variables()[0], value: '2' }, ...editor.variables().slice(1)]);
    editor.save();
    fixture.detectChanges();
    editor.onEdit([{ ...editor.variables()[0], value: '3' }, ...editor.variables().slice(1)]);
    expect(globals.variables()[0].value).toBe('2');
    http.expectOne((r) => r.method === 'PUT').flush('');
    expect(globals.draft()?.[0].value).toBe('3');
    expect(editor.dirty()).toBe(true);
  });

  it('clears the draft when the saved list is still the one shown', () => {
    const { http, globals, editor } = open();
    editor.onEdit([{ ...editor.variables()[0], value: '2' }, ...editor.variables().slice(1)]);
    editor.save();
    http.expectOne((r) => r.method === 'PUT').flush('');
    expect(globals.draft()).toBeNull();
    expect(editor.saved()).toBe(true);
  });

  it.each<[string, KeyValuePair[] | null, string, boolean]>([
    ['a draft', [kv('g', 'drafted')], 'drafted', true],
    ['no draft', null, '1', false],
  ])('opened with %s it shows %s, and Ctrl+Shift+S saves only a draft', (_, draft, shown, saves) => {
    const { http, fixture, editor } = open(draft);
    const save = (fixture.nativeElement as HTMLElement).querySelector<HTMLButtonElement>('.save-button')!;
    expect(editor.variables()[0].value).toBe(shown);
    expect(save.disabled).toBe(!saves);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'S', ctrlKey: true, shiftKey: true }));
    const puts = http.match((r) => r.method === 'PUT');
    expect(puts.map((r) => r.request.body[0].value)).toEqual(saves ? [shown] : []);
    puts.forEach((r) => r.flush(''));
  });

  it('offers nothing to edit or save until the list has loaded, so no save replaces a list never read', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { http } = setup();
    const globals = TestBed.inject(GlobalVariablesService);
    globals.load().subscribe({ error: () => undefined });
    http.expectOne(`${API}/settings/global-variables`).flush('down', { status: 503, statusText: 'Unavailable' });
    const fixture = TestBed.createComponent(GlobalVariablesEditorComponent);
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    expect(el.querySelector('app-key-value-editor')).toBeNull();
    expect(el.textContent).toContain('Loading global variables…');
    expect(el.querySelector<HTMLButtonElement>('.save-button')!.disabled).toBe(true);
    fixture.componentInstance.onEdit([kv('only', 'row')]);
    fixture.componentInstance.save();
    http.expectNone((r) => r.method === 'PUT');

    globals.load().subscribe();
    http.expectOne(`${API}/settings/global-variables`).flush(JSON.stringify([kv('g', '1')]));
    fixture.detectChanges();
    expect(el.querySelector('app-key-value-editor')).not.toBeNull();
    logged.mockRestore();
  });

  it('a failed save keeps the draft, the dirty mark and an enabled button, without "Saved"', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { http, globals, fixture, editor } = open();
    editor.onEdit([{ ...editor.variables()[0], value: '2' }, ...editor.variables().slice(1)]);
    editor.save();
    http.expectOne((r) => r.method === 'PUT').flush('down', { status: 500, statusText: 'Server Error' });
    fixture.detectChanges();
    expect(globals.draft()?.[0].value).toBe('2');
    expect(editor.dirty()).toBe(true);
    expect(editor.saved()).toBe(false);
    expect((fixture.nativeElement as HTMLElement).querySelector<HTMLButtonElement>('.save-button')!.disabled).toBe(false);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });
});
