import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { Type } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { EnvironmentService } from '../core/environment.service';
import { GlobalVariablesService } from '../core/global-variables.service';
import { KeyValuePair } from '../core/models';
import { MemoryStorage } from '../core/testing/fakes';
import { LOCAL_STORAGE } from '../core/tokens';
import { WorkspaceService } from '../core/workspace.service';
import { EnvironmentEditorComponent } from './environment-editor/environment-editor.component';
import { GlobalsPanelComponent } from './globals-panel/globals-panel.component';
import { EnvironmentsPanelComponent } from './environments-panel/environments-panel.component';

const API = 'http://localhost:5555/api';
const kv = (key: string, value: string, enabled = true): KeyValuePair => ({ id: key || value, key, value, enabled });
const envDto = (id: string, name: string, vars: KeyValuePair[] = [], isActive = false) => ({
  id,
  name,
  isActive,
  variablesJson: JSON.stringify(vars),
});

function open<T>(component: Type<T>, environments: ReturnType<typeof envDto>[], globals: KeyValuePair[] = []) {
  TestBed.configureTestingModule({
    providers: [provideHttpClient(), provideHttpClientTesting(), { provide: LOCAL_STORAGE, useValue: new MemoryStorage() }],
  });
  const http = TestBed.inject(HttpTestingController);
  const envs = TestBed.inject(EnvironmentService);
  envs.load().subscribe();
  http.expectOne(`${API}/environments`).flush(environments);
  TestBed.inject(GlobalVariablesService).load().subscribe();
  http.expectOne(`${API}/settings/global-variables`).flush(JSON.stringify(globals));
  const fixture = TestBed.createComponent(component);
  fixture.detectChanges();
  const el = fixture.nativeElement as HTMLElement;
  const button = (name: string) =>
    [...el.querySelectorAll<HTMLButtonElement>('button')].find((b) =>
      (b.getAttribute('aria-label') ?? b.textContent ?? '').includes(name),
    )!;
  return { http, envs, fixture, el, button };
}

describe('EnvironmentsPanelComponent', () => {
  afterEach(() => TestBed.inject(HttpTestingController).verify());

  it.each<[string, KeyValuePair[], string, string]>([
    ['one enabled row', [kv('a', '1')], '1', '1 enabled variable'],
    ['two enabled rows', [kv('a', '1'), kv('b', '2')], '2', '2 enabled variables'],
    ['a disabled and an unnamed row', [kv('a', '1', false), kv('', 'x')], '0', '0 enabled variables'],
  ])('counts %s as %s with the tooltip "%s"', (_, vars, shown, tooltip) => {
    const { el } = open(EnvironmentsPanelComponent, [envDto('d', 'Dev', vars)]);
    const count = el.querySelector('.ep-count')!;
    expect(count.textContent?.trim()).toBe(shown);
    expect(count.getAttribute('title')).toBe(tooltip);
  });

  it.each([
    {
      active: true,
      icon: 'fa-solid fa-circle-check',
      title: 'Active environment (click to deactivate)',
      label: 'Deactivate Dev',
      call: `${API}/environments/deactivate`,
    },
    {
      active: false,
      icon: 'fa-regular fa-circle',
      title: 'Set as active environment',
      label: 'Activate Dev',
      call: `${API}/environments/d/activate`,
    },
  ])('the activation button of an environment active=$active reads $label and toggles it', ({ active, icon, title, label, call }) => {
    const { http, envs, fixture, el } = open(EnvironmentsPanelComponent, [envDto('d', 'Dev', [], active), envDto('o', 'Other')]);
    const toggle = el.querySelector<HTMLButtonElement>('.ep-act')!;
    expect(toggle.getAttribute('title')).toBe(title);
    expect(toggle.getAttribute('aria-label')).toBe(label);
    expect(toggle.getAttribute('aria-pressed')).toBe(String(active));
    expect([...toggle.querySelector('i')!.classList].sort()).toEqual(icon.split(' ').sort());

    toggle.click();
    const req = http.expectOne(call);
    expect(req.request.method).toBe('POST');
    expect(envs.active()?.id ?? null).toBe(active ? 'd' : null);
    req.flush({});
    fixture.detectChanges();
    expect(envs.active()?.id ?? null).toBe(active ? null : 'd');
    expect(el.querySelector('.ep-act')!.getAttribute('aria-pressed')).toBe(String(!active));
  });

  it('marks the selected row and moves the selection on a click', () => {
    const { envs, fixture, el } = open(EnvironmentsPanelComponent, [envDto('a', 'Alpha'), envDto('b', 'Beta', [], true)]);
    const current = () => [...el.querySelectorAll('.ep-main')].map((b) => b.getAttribute('aria-current'));
    expect(current()).toEqual([null, 'true']);
    el.querySelector<HTMLButtonElement>('.ep-main')!.click();
    fixture.detectChanges();
    expect(envs.editingId()).toBe('a');
    expect(current()).toEqual(['true', null]);
  });
});

describe('"Create environment" in the empty state', () => {
  afterEach(() => TestBed.inject(HttpTestingController).verify());

  it.each([
    { where: 'panel', component: EnvironmentsPanelComponent as Type<unknown>, succeeds: true },
    { where: 'panel', component: EnvironmentsPanelComponent as Type<unknown>, succeeds: false },
    { where: 'editor', component: EnvironmentEditorComponent as Type<unknown>, succeeds: true },
    { where: 'editor', component: EnvironmentEditorComponent as Type<unknown>, succeeds: false },
  ])('of the $where creates "New environment", selected only when the call succeeds ($succeeds)', ({ component, succeeds }) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { http, envs, el, button } = open(component, []);
    expect(el.textContent).toContain('that change between local, staging and production.');
    button('Create environment').click();
    const req = http.expectOne(`${API}/environments`);
    expect(req.request.body).toEqual(expect.objectContaining({ name: 'New environment', isActive: false }));
    if (succeeds) req.flush(envDto('n', 'New environment'));
    else req.flush('down', { status: 500, statusText: 'Server Error' });
    expect(envs.editingId()).toBe(succeeds ? 'n' : null);
    expect(logged).toHaveBeenCalledTimes(succeeds ? 0 : 1);
    logged.mockRestore();
  });
});

describe('GlobalsPanelComponent', () => {
  afterEach(() => TestBed.inject(HttpTestingController).verify());

  const rows = (el: HTMLElement) => [...el.querySelectorAll('.gp-sub')].map((s) => s.textContent?.replace(/\s+/g, ' ').trim());

  it('shows the active environment with its count, and the global count', () => {
    const { el } = open(
      GlobalsPanelComponent,
      [envDto('d', 'Dev', [kv('host', 'h'), kv('off', 'x', false)], true)],
      [kv('a', '1'), kv('b', '2')],
    );
    expect(rows(el)).toEqual(['Dev · 1 variable', "Set in each collection's settings", '2 variables · editing here']);
    expect(el.querySelector('.gp-current')!.getAttribute('aria-current')).toBe('page');
  });

  it.each([
    ['Active environment', 'environments'],
    ['Collection variables', 'collections'],
  ])('the "%s" row switches the sidebar to %s', (name, view) => {
    const { el } = open(GlobalsPanelComponent, []);
    const workspace = TestBed.inject(WorkspaceService);
    workspace.show('globals');
    [...el.querySelectorAll<HTMLButtonElement>('button.gp-row')].find((b) => b.textContent?.includes(name))!.click();
    expect(workspace.view()).toBe(view);
  });
});
