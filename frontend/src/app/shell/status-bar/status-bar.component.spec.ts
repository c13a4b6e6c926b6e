import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { ConsoleService } from '../../core/console.service';
import { EnvironmentService } from '../../core/environment.service';
import { ConsoleEntry, KeyValuePair } from '../../core/models';
import { SETTINGS_KEY } from '../../core/settings.service';
import { LOCAL_STORAGE } from '../../core/tokens';
import { WorkspaceService } from '../../core/workspace.service';
import { StatusBarComponent } from './status-bar.component';

const API = 'http://localhost:5555/api/environments';

function row(key: string, enabled = true): KeyValuePair {
  return { key, value: 'v', enabled };
}

function env(id: string, name: string, isActive: boolean, variables: KeyValuePair[] = []) {
  return { id, name, isActive, variablesJson: JSON.stringify(variables) };
}

function entry(): Omit<ConsoleEntry, 'id'> {
  return {
    timestamp: '',
    method: 'GET',
    url: 'http://127.0.0.1/',
    requestHeaders: {},
    statusCode: 200,
    statusText: 'OK',
    responseHeaders: {},
    durationMs: 1,
    sizeBytes: 0,
  };
}

async function setup(environments: ReturnType<typeof env>[] = [], stored: Record<string, string> = {}) {
  const storage = new Map(Object.entries(stored));
  const fakeStorage = {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
    removeItem: (k: string) => void storage.delete(k),
  } as unknown as Storage;
  TestBed.configureTestingModule({
    providers: [provideHttpClient(), provideHttpClientTesting(), { provide: LOCAL_STORAGE, useValue: fakeStorage }],
  });
  const http = TestBed.inject(HttpTestingController);
  const envService = TestBed.inject(EnvironmentService);
  envService.load().subscribe();
  http.expectOne(API).flush(environments);
  const fixture = TestBed.createComponent(StatusBarComponent);
  const el = fixture.nativeElement as HTMLElement;
  const render = () => fixture.detectChanges();
  render();
  const switcher = () => el.querySelector<HTMLButtonElement>('button[title="Switch environment"]')!;
  const openMenu = () => {
    switcher().click();
    render();
  };
  const menuItems = () =>
    [...el.querySelectorAll<HTMLElement>('[role="menu"] > *')].map((n) =>
      n.classList.contains('ctx-sep') ? '---' : (n.textContent ?? '').replace(/\s+/g, ' ').trim(),
    );
  const item = (text: string) =>
    [...el.querySelectorAll<HTMLButtonElement>('[role="menu"] button')].find((b) => b.textContent?.includes(text))!;
  return { fixture, el, http, envService, storage, render, switcher, openMenu, menuItems, item };
}

describe('StatusBarComponent environment switch', () => {
  it('lists only the fixed entries without environments', async () => {
    const s = await setup();
    expect(s.switcher().textContent).toContain('No environment');
    s.openMenu();
    expect(s.switcher().getAttribute('aria-expanded')).toBe('true');
    expect(s.menuItems()).toEqual(['Environment', 'No environment', '---', 'Manage environments']);
    expect(s.item('No environment').getAttribute('aria-checked')).toBe('true');
  });

  it.each([
    [[row('a'), row('b'), row('', true), row('c', false)], '2 variables', '2 vars'],
    [[row('only')], '1 variable', '1 var'],
    [[row('x', false), row('', true)], '0 variables', '0 vars'],
  ])('counts enabled, named variables (%#)', async (variables, barText, menuText) => {
    const s = await setup([env('e1', 'Local', true, variables)]);
    expect(s.el.querySelector('button[title="Edit environment variables"]')!.textContent).toContain(barText);
    s.openMenu();
    expect(s.item('Local').textContent).toContain(menuText);
    expect(s.item('Local').getAttribute('aria-checked')).toBe('true');
    expect(s.item('No environment').getAttribute('aria-checked')).toBe('false');
  });

  it.each([
    ['Staging', 'http://localhost:5555/api/environments/e2/activate'],
    ['Local', 'http://localhost:5555/api/environments/e1/activate'],
    ['No environment', 'http://localhost:5555/api/environments/deactivate'],
  ])('choosing %s closes the menu at once and marks the list when the service answers', async (name, url) => {
    const s = await setup([env('e1', 'Local', true), env('e2', 'Staging', false)]);
    s.openMenu();
    s.item(name).click();
    s.render();
    expect(s.el.querySelector('[role="menu"]')).toBeNull();
    const call = s.http.expectOne(url);
    expect(call.request.method).toBe('POST');
    expect(call.request.body).toEqual({});
    expect(s.switcher().textContent).toContain('Local');
    call.flush({});
    s.render();
    const expected = name === 'No environment' ? 'No environment' : name;
    expect(s.switcher().textContent).toContain(expected);
    s.http.verify();
  });

  it('leaves the marks as they were when the activation fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const s = await setup([env('e1', 'Local', true), env('e2', 'Staging', false)]);
    s.openMenu();
    s.item('Staging').click();
    s.http.expectOne(`${API}/e2/activate`).flush({ message: 'nope' }, { status: 500, statusText: 'Server Error' });
    s.render();
    expect(s.switcher().textContent).toContain('Local');
    error.mockRestore();
  });

  it('"Manage environments" closes the menu and asks the shell; the variable count opens the editor', async () => {
    const s = await setup([env('e1', 'Local', true)]);
    const manage = vi.fn();
    s.fixture.componentInstance.manage.subscribe(manage);
    s.openMenu();
    s.item('Manage environments').click();
    s.render();
    expect(manage).toHaveBeenCalledTimes(1);
    expect(s.el.querySelector('[role="menu"]')).toBeNull();

    s.el.querySelector<HTMLButtonElement>('button[title="Edit environment variables"]')!.click();
    const workspace = TestBed.inject(WorkspaceService);
    expect(workspace.view()).toBe('environments');
    expect(s.envService.editingId()).toBe('e1');
  });

  it('closes the menu on a click on its backdrop', async () => {
    const s = await setup();
    s.openMenu();
    s.el.querySelector<HTMLElement>('.app-menu-backdrop')!.click();
    s.render();
    expect(s.el.querySelector('[role="menu"]')).toBeNull();
  });
});

describe('StatusBarComponent settings and console', () => {
  it('shows the HTTP version and the TLS warning from the settings', async () => {
    const s = await setup([], { [SETTINGS_KEY]: JSON.stringify({ httpVersion: 'HTTP/2', sslVerification: false }) });
    expect(s.el.querySelector('[title="HTTP version (Settings)"]')!.textContent).toBe('HTTP/2');
    expect(s.el.querySelector('[title="SSL certificate verification is off (Settings)"]')!.textContent).toContain('SSL verification off');
  });

  it('hides the console badge while the log is empty and counts entries after', async () => {
    const s = await setup();
    const consoleBtn = () => s.el.querySelector<HTMLButtonElement>('button[title="Toggle console (Ctrl+`)"]')!;
    expect(consoleBtn().querySelector('.sb-badge')).toBeNull();
    const log = TestBed.inject(ConsoleService);
    log.log(entry());
    log.log(entry());
    s.render();
    expect(consoleBtn().querySelector('.sb-badge')!.textContent).toBe('2');
  });

  it.each([
    [undefined, 'Side by side', 'stacked'],
    ['weird', 'Side by side', 'stacked'],
    ['stacked', 'Stacked', 'side-by-side'],
  ])('with the stored layout %s shows %s and stores %s on a click', async (stored, label, next) => {
    const settings: Record<string, string> = stored ? { [SETTINGS_KEY]: JSON.stringify({ requestLayout: stored }) } : {};
    const s = await setup([], settings);
    const button = [...s.el.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.includes(label))!;
    button.click();
    s.render();
    expect(JSON.parse(s.storage.get(SETTINGS_KEY)!).requestLayout).toBe(next);
  });
});
