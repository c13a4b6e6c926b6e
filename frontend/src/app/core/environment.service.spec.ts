import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { EnvironmentService, envColor } from './environment.service';
import { GlobalVariablesService } from './global-variables.service';
import { httpErrorInterceptor } from './http-error.interceptor';
import { KeyValuePair } from './models';
import { substitute } from './variables';
import { EnvironmentDto } from './wire';

const ENVS = 'http://localhost:5555/api/environments';
const GLOBALS = 'http://localhost:5555/api/settings/global-variables';
const kv = (key: string, value: string, enabled = true): KeyValuePair => ({ id: key, key, value, enabled });
const envDto = (id: string, name: string, isActive = false, vars: KeyValuePair[] = []): EnvironmentDto => ({
  id,
  name,
  isActive,
  variablesJson: JSON.stringify(vars),
});

describe('substitute', () => {
  const env = [kv('host', 'env.example'), kv('off', 'envOff', false), kv('dollar', '$&$1'), kv('nested', '{{host}}')];
  const collection = [kv('host', 'col.example'), kv('off', 'colOn'), kv('empty', '')];
  const globals = [kv('g', 'global'), kv('host', 'global.example')];

  it.each([
    ['{{host}}/x', 'env.example/x'],
    ['{{off}}', 'colOn'],
    ['{{g}}', 'global'],
    ['{{missing}}', '{{missing}}'],
    ['{{ host }}', '{{ host }}'],
    ['{{my-var}}', '{{my-var}}'],
    ['{{}}', '{{}}'],
    ['{{HOST}}', '{{HOST}}'],
    ['a{{empty}}b', 'ab'],
    ['{{dollar}}', '$&$1'],
    ['{{nested}}', '{{host}}'],
    ['{{{host}}}', '{env.example}'],
    ['{{host}}{{g}}', 'env.example' + 'global'],
  ])('%s gives %s', (text, expected) => {
    expect(substitute(text, [env, collection, globals])).toBe(expected);
  });
});

describe('envColor', () => {
  it.each([
    ['Production', 'hsl(var(--method-delete))'],
    ['prod-eu', 'hsl(var(--method-delete))'],
    ['my prod', 'hsl(var(--method-delete))'],
    ['live', 'hsl(var(--method-delete))'],
    ['olive', 'hsl(var(--method-delete))'],
    ['preprod', 'hsl(var(--method-put))'],
    ['QA', 'hsl(var(--method-put))'],
    ['Staging', 'hsl(var(--method-put))'],
    ['uat-1', 'hsl(var(--method-put))'],
    ['test', 'hsl(var(--method-put))'],
    ['localhost', 'hsl(var(--method-get))'],
    ['Dev', 'hsl(var(--method-get))'],
    ['liver', 'hsl(var(--brand))'],
    ['reproduce', 'hsl(var(--brand))'],
    ['', 'hsl(var(--brand))'],
    [undefined, 'hsl(var(--brand))'],
  ])('%s gives %s', (name, color) => {
    expect(envColor(name)).toBe(color);
  });
});

describe('EnvironmentService and GlobalVariablesService', () => {
  let envs: EnvironmentService;
  let globals: GlobalVariablesService;
  let http: HttpTestingController;

  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({
      providers: [provideHttpClient(withInterceptors([httpErrorInterceptor])), provideHttpClientTesting()],
    });
    envs = TestBed.inject(EnvironmentService);
    globals = TestBed.inject(GlobalVariablesService);
    http = TestBed.inject(HttpTestingController);
  });

  afterEach(() => {
    http.verify();
    vi.restoreAllMocks();
  });

  function loadEnvs(list: EnvironmentDto[]) {
    envs.load().subscribe();
    http.expectOne(ENVS).flush(list);
  }

  it("loads in the answer's order and derives active and selected", () => {
    loadEnvs([envDto('2', 'b'), envDto('1', 'a', true)]);
    expect(envs.environments().map((e) => e.name)).toEqual(['b', 'a']);
    expect(envs.active()?.id).toBe('1');
    expect(envs.selected()?.id).toBe('1');
    envs.editingId.set('2');
    expect(envs.selected()?.id).toBe('2');
    envs.editingId.set('gone');
    expect(envs.selected()?.id).toBe('1');
  });

  it('interpolate looks in the active environment, then the collection, then the globals', () => {
    loadEnvs([envDto('1', 'a', true, [kv('host', 'env'), kv('port', '1', false)])]);
    expect(envs.interpolate('{{host}}:{{port}}/{{g}}', [kv('host', 'col'), kv('port', '2')], [kv('g', 'glob')])).toBe('env:2/glob');
    expect(envs.interpolate('{{host}}')).toBe('env');
  });

  it.each<[string, string | null, string, boolean[]]>([
    ['activate', 'b', `${ENVS}/b/activate`, [false, true]],
    ['deactivate', null, `${ENVS}/deactivate`, [false, false]],
  ])('setActive: %s changes nothing before the answer', (_, id, url, after) => {
    loadEnvs([envDto('a', 'A', true), envDto('b', 'B')]);
    envs.setActive(id).subscribe();
    const req = http.expectOne(url);
    expect(req.request.method).toBe('POST');
    expect(req.request.body).toEqual({});
    expect(envs.environments().map((e) => e.isActive)).toEqual([true, false]);
    req.flush(null);
    expect(envs.environments().map((e) => e.isActive)).toEqual(after);
  });

  it('create sends name, inactive and variables, then sorts by name', () => {
    loadEnvs([envDto('1', 'C'), envDto('2', 'a')]);
    envs.create('b', [kv('k', 'v')]).subscribe();
    const req = http.expectOne(ENVS);
    expect(req.request.body).toEqual({ name: 'b', isActive: false, variablesJson: JSON.stringify([kv('k', 'v')]) });
    req.flush(envDto('3', 'b'));
    expect(envs.environments().map((e) => e.name)).toEqual(['a', 'b', 'C']);
  });

  it('save keeps the current isActive, sorts, and drops the draft', () => {
    loadEnvs([envDto('1', 'z', true), envDto('2', 'm')]);
    envs.setDraft('1', { name: 'a', variables: [] });
    envs.setDraft('2', { name: 'other', variables: [] });
    envs.save({ ...envs.environments()[0], name: 'a' }).subscribe();
    const req = http.expectOne(`${ENVS}/1`);
    expect(req.request.method).toBe('PUT');
    expect(Object.keys(req.request.body)).toEqual(['id', 'name', 'isActive', 'variablesJson']);
    req.flush(envDto('1', 'a', false));
    expect(envs.environments().map((e) => `${e.name}:${e.isActive}`)).toEqual(['a:true', 'm:false']);
    expect([...envs.drafts().keys()]).toEqual(['2']);
  });

  it.each<[string, (draft: KeyValuePair[]) => void, boolean]>([
    ['unchanged while the call ran', () => undefined, false],
    ['a row edited in place while the call ran', (rows) => (rows[0].value = 'newer'), true],
  ])('save keeps a draft only when it moved on: %s', (_case, edit, kept) => {
    loadEnvs([envDto('1', 'a')]);
    const rows = [kv('k', 'v')];
    envs.setDraft('1', { name: 'a ', variables: rows });
    envs.save({ ...envs.environments()[0], name: 'a', variables: rows }).subscribe();
    edit(rows);
    http.expectOne(`${ENVS}/1`).flush(envDto('1', 'a', false, [kv('k', 'v')]));
    expect(envs.drafts().has('1')).toBe(kept);
  });

  it('delete removes the environment, its draft and the editing id', () => {
    loadEnvs([envDto('1', 'a'), envDto('2', 'b')]);
    envs.editingId.set('1');
    envs.setDraft('1', { name: 'x', variables: [] });
    envs.delete('1').subscribe();
    http.expectOne(`${ENVS}/1`).flush(null);
    expect(envs.environments().map((e) => e.id)).toEqual(['2']);
    expect(envs.drafts().size).toBe(0);
    expect(envs.editingId()).toBeNull();
  });

  it('the start-up load skips list elements that are no object, and asks once', () => {
    envs.loadUntilAnswered().subscribe();
    http.expectOne(ENVS).flush([null, 5, 'x', [], envDto('1', 'a', true)] as unknown as EnvironmentDto[]);
    expect(envs.environments().map((e) => e.id)).toEqual(['1']);
    expect(envs.active()?.id).toBe('1');
    http.expectNone(ENVS);
  });

  it('setDraft replaces the map', () => {
    const before = envs.drafts();
    envs.setDraft('1', { name: 'x', variables: [] });
    expect(envs.drafts()).not.toBe(before);
    expect(before.size).toBe(0);
  });

  it.each<[string, unknown, string[]]>([
    ['a string holding a list', JSON.stringify([kv('a', '1')]), ['a']],
    ['a plain array', [kv('a', '1')], []],
    ['a string that does not parse', '[{', []],
  ])('global variables load: %s', (_, answer, keys) => {
    globals.load().subscribe();
    http.expectOne(GLOBALS).flush(answer as string);
    expect(globals.variables().map((v) => v.key)).toEqual(keys);
  });

  it('start-up loads of both lists are issued again every 1500 ms until the service answers', () => {
    vi.useFakeTimers();
    try {
      envs.loadUntilAnswered().subscribe();
      globals.loadUntilAnswered().subscribe();
      for (let attempt = 0; attempt < 2; attempt++) {
        http.expectOne(ENVS).error(new ProgressEvent('error'), { status: 0 });
        http.expectOne(GLOBALS).error(new ProgressEvent('error'), { status: 0 });
        vi.advanceTimersByTime(1499);
        http.expectNone(ENVS);
        vi.advanceTimersByTime(1);
      }
      expect(globals.loaded()).toBe(false);
      http.expectOne(ENVS).flush([envDto('1', 'a', true)]);
      http.expectOne(GLOBALS).flush(JSON.stringify([kv('g', '1')]));
      expect(envs.active()?.id).toBe('1');
      expect(globals.variables().map((r) => r.key)).toEqual(['g']);
      expect(globals.loaded()).toBe(true);
      vi.advanceTimersByTime(5000);
    } finally {
      vi.useRealTimers();
    }
  });

  it('global variables save sets the list at once and keeps it when the PUT fails', () => {
    const list = [kv('a', '1')];
    const call = globals.save(list);
    expect(globals.variables()).toBe(list);
    call.subscribe({ error: () => undefined });
    const req = http.expectOne(GLOBALS);
    expect(req.request.method).toBe('PUT');
    expect(req.request.headers.get('Content-Type')).toBe('application/json');
    expect(req.request.body).toBe(list);
    req.flush({ message: 'down' }, { status: 500, statusText: 'Error' });
    expect(globals.variables()).toBe(list);
  });
});
