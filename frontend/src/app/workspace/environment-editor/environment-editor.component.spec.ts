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
    editor.variables[0].value = '2';
    editor.onEdit();
    editor.save();
    envs.editingId.set('b');
    fixture.detectChanges();
    editor.name = 'B2';
    editor.onEdit();
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'A', [kv('k', '2')]));
    expect(envs.drafts().has('a')).toBe(false);
    expect(envs.drafts().get('b')?.name).toBe('B2');
    expect(editor.dirty()).toBe(true);
    expect(editor.saved()).toBe(false);
  });

  it('edits typed while the call runs keep their draft and the dirty mark', () => {
    const { http, envs, editor } = open();
    editor.name = 'A1';
    editor.onEdit();
    editor.save();
    editor.name = 'A12';
    editor.onEdit();
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'A1', [kv('k', '1')]));
    expect(envs.drafts().get('a')?.name).toBe('A12');
    expect(editor.dirty()).toBe(true);
    expect(editor.saved()).toBe(false);
  });

  it('a failed save keeps the draft and never shows "Saved"', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { http, envs, editor } = open();
    editor.name = 'A1';
    editor.onEdit();
    editor.save();
    http.expectOne(`${API}/environments/a`).flush('no', { status: 500, statusText: 'Server Error' });
    expect(envs.drafts().has('a')).toBe(true);
    expect(editor.saved()).toBe(false);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });

  it.each(['s', 'S'])('Ctrl+%s saves; a name of spaces does not', (key) => {
    const { http, editor } = open();
    editor.name = '   ';
    editor.onEdit();
    document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true }));
    http.expectNone(`${API}/environments/a`);
    editor.name = 'A2';
    editor.onEdit();
    document.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true }));
    http.expectOne(`${API}/environments/a`).flush(envDto('a', 'A2'));
  });
});

describe('GlobalVariablesEditorComponent saving', () => {
  function open() {
    const { http } = setup();
    const globals = TestBed.inject(GlobalVariablesService);
    globals.load().subscribe();
    http.expectOne(`${API}/settings/global-variables`).flush(JSON.stringify([kv('g', '1')]));
    const fixture = TestBed.createComponent(GlobalVariablesEditorComponent);
    fixture.detectChanges();
    return { http, globals, fixture, editor: fixture.componentInstance };
  }

  it('sends a copy and keeps edits typed during the call as the draft', () => {
    const { http, globals, fixture, editor } = open();
    editor.variables[0].value = '2';
    editor.onEdit(editor.variables);
    editor.save();
    fixture.detectChanges();
    editor.variables[0].value = '3';
    editor.onEdit(editor.variables);
    expect(globals.variables()[0].value).toBe('2');
    http.expectOne((r) => r.method === 'PUT').flush('');
    expect(globals.draft()?.[0].value).toBe('3');
    expect(editor.dirty()).toBe(true);
  });

  it('clears the draft when the saved list is still the one shown', () => {
    const { http, globals, editor } = open();
    editor.variables[0].value = '2';
    editor.onEdit(editor.variables);
    editor.save();
    http.expectOne((r) => r.method === 'PUT').flush('');
    expect(globals.draft()).toBeNull();
    expect(editor.saved()).toBe(true);
  });
});
