import { Component } from '@angular/core';
import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { ApiError } from '../../core/api-error';
import { AuthConfig, AuthType, defaultAuthConfig } from '../../core/auth-records';
import { httpErrorInterceptor } from '../../core/http-error.interceptor';
import { AuthEditorComponent, buildTokenRequest, tokenErrorText, withFetchedToken } from './auth-editor.component';

const TOKEN_URL = 'http://localhost:5555/api/auth/oauth2/token';

describe('buildTokenRequest', () => {
  it.each<[string, AuthConfig, object]>([
    [
      'client credentials carry no user fields',
      { type: 'oauth2', grantType: 'client_credentials', tokenUrl: 'https://a/token', clientId: 'c', clientSecret: 's', scope: 'r' },
      { tokenUrl: 'https://a/token', clientId: 'c', clientSecret: 's', scope: 'r', grantType: 'client_credentials' },
    ],
    [
      'the password grant adds the user, empty when unset',
      { type: 'oauth2', grantType: 'password', tokenUrl: 't', clientId: 'c', username: 'u' },
      { tokenUrl: 't', clientId: 'c', clientSecret: '', scope: '', grantType: 'password', username: 'u', userPassword: '' },
    ],
    [
      'authorization code is sent like the others',
      { type: 'oauth2', grantType: 'authorization_code', tokenUrl: 't', clientId: 'c', username: 'u', userPassword: 'p' },
      { tokenUrl: 't', clientId: 'c', clientSecret: '', scope: '', grantType: 'authorization_code' },
    ],
    [
      'placeholders go as typed and a missing grant is client credentials',
      { type: 'oauth2', tokenUrl: '{{auth}}/token', clientId: '{{id}}' },
      { tokenUrl: '{{auth}}/token', clientId: '{{id}}', clientSecret: '', scope: '', grantType: 'client_credentials' },
    ],
  ])('%s', (_name, auth, expected) => {
    const body = buildTokenRequest(auth);
    expect(body).toEqual(expected);
    expect(Object.keys(body)).toEqual(Object.keys(expected));
  });
});

describe('withFetchedToken', () => {
  const record: AuthConfig = { type: 'oauth2', clientId: 'c', refreshToken: 'old', expiresAt: 5 };

  it.each([
    ['expiresIn sets the expiry', { accessToken: 'a', expiresIn: 3600 }, 1000 + 3600_000],
    ['no expiresIn drops it', { accessToken: 'a' }, undefined],
    ['expiresIn 0 drops it', { accessToken: 'a', expiresIn: 0 }, undefined],
  ])('%s', (_name, answer, expiresAt) => {
    const next = withFetchedToken(record, answer, 1000);
    expect(next).not.toBe(record);
    expect(next.expiresAt).toBe(expiresAt);
    expect(next.accessToken).toBe('a');
    expect('refreshToken' in next).toBe(false);
    expect(record.refreshToken).toBe('old');
  });
});

describe('tokenErrorText', () => {
  it.each([
    ['detail first', new ApiError('m', 400, { title: 'T', detail: 'D' }), 'D'],
    ['then title', new ApiError('m', 400, { title: 'T' }), 'T'],
    ['then the message', new ApiError('Bad gateway', 502, 'plain text'), 'Bad gateway'],
    ['then the fixed text', new ApiError('', 0, null), 'Failed to fetch token'],
    ['anything else', 'boom', 'Failed to fetch token'],
  ])('%s', (_name, err, expected) => expect(tokenErrorText(err)).toBe(expected));
});

@Component({
  imports: [AuthEditorComponent],
  template: `<app-auth-editor [auth]="auth" (authChange)="onChange($event)" />`,
})
class HostComponent {
  auth: AuthConfig = { type: 'none' };
  changes: AuthConfig[] = [];
  onChange(next: AuthConfig): void {
    this.changes.push(next);
    this.auth = next;
  }
}

describe('AuthEditorComponent', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  let editor: AuthEditorComponent;
  let http: HttpTestingController;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [provideHttpClient(withInterceptors([httpErrorInterceptor])), provideHttpClientTesting()],
    });
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    fixture.detectChanges();
    editor = fixture.debugElement.query(By.directive(AuthEditorComponent)).componentInstance;
    http = TestBed.inject(HttpTestingController);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => http.verify());

  function show(auth: AuthConfig): void {
    host.auth = auth;
    fixture.detectChanges();
  }

  const labels = () => (Array.from(fixture.nativeElement.querySelectorAll('.ae-label')) as HTMLElement[]).map((l) => l.textContent!.trim());
  const field = (label: string) =>
    (Array.from(fixture.nativeElement.querySelectorAll('.ae-field')) as HTMLElement[])
      .find((f) => f.querySelector('.ae-label')!.textContent!.trim() === label)!
      .querySelector('input, select, textarea') as HTMLInputElement;

  function typeInto(label: string, text: string): void {
    const control = field(label);
    control.value = text;
    control.dispatchEvent(new Event(control.tagName === 'SELECT' ? 'change' : 'input'));
    fixture.detectChanges();
  }

  it('makes a fresh default record at each type change, dropping what was typed', () => {
    typeInto('Type', 'bearer');
    typeInto('Token', 'secret');
    const first = host.auth;
    typeInto('Type', 'basic');
    typeInto('Type', 'bearer');
    expect(host.auth).toEqual({ type: 'bearer', token: '' });
    expect(host.auth).not.toBe(first);
    expect(first).toEqual({ type: 'bearer', token: 'secret' });
  });

  it('writes each field edit as a new record, leaving the one it was given as it was', () => {
    show(defaultAuthConfig('apikey'));
    const record = host.auth;
    typeInto('Key', 'X-Key');
    typeInto('Add to', 'query');
    expect(host.changes.some((c) => c === record)).toBe(false);
    expect(host.auth).toEqual({ type: 'apikey', key: 'X-Key', value: '', addTo: 'query' });
    expect(record).toEqual(defaultAuthConfig('apikey'));
  });

  it.each<[AuthType, string[]]>([
    ['apikey', ['Value']],
    ['bearer', ['Token']],
    ['jwt', ['Secret']],
    ['basic', ['Password']],
    ['digest', ['Password']],
    ['oauth1', ['Consumer Secret', 'Token Secret']],
    ['oauth2', ['Client Secret']],
    ['hawk', ['Hawk Auth Key']],
  ])('masks the secret fields of %s', (type, masked) => {
    show(defaultAuthConfig(type));
    const passwords = labels().filter((l) => l !== 'Type' && field(l)?.getAttribute('type') === 'password');
    expect(passwords).toEqual(masked);
  });

  it.each<[AuthType, (string | null)[]]>([
    ['apikey', ['X-API-Key', null, null]],
    ['bearer', ['Enter bearer token']],
    ['jwt', [null, 'Secret key', null, '{"sub": "1234567890", "name": "Ada Lovelace", "iat": 1516239022}', null, 'Bearer']],
    ['basic', ['Username', 'Password']],
    ['oauth1', ['Consumer key', 'Consumer secret', 'Access token', 'Token secret', null, null]],
    ['oauth2', [null, 'https://auth.example.com/token', null, null, 'read write', null, 'Bearer']],
    ['hawk', ['Hawk ID', null, 'Hawk secret key', 'Extra data', 'App']],
  ])('gives the fields of %s their placeholders, monospaced where a key or token goes', (type, placeholders) => {
    show(defaultAuthConfig(type));
    const controls = labels()
      .slice(1)
      .map((l) => field(l));
    expect(controls.map((c) => c.getAttribute('placeholder'))).toEqual(placeholders);
    const mono = controls.filter((c) => c.classList.contains('mono')).length;
    expect(mono).toBe({ apikey: 1, bearer: 1, jwt: 2, basic: 0, oauth1: 4, oauth2: 3, hawk: 2 }[type as string]);
  });

  it('shows the fields of each type in order, with the conditional ones when due', () => {
    show(defaultAuthConfig('jwt'));
    expect(labels()).toEqual(['Type', 'Algorithm', 'Secret', 'Secret encoding', 'Payload (JSON)', 'Add to', 'Header prefix']);
    typeInto('Add to', 'query_param');
    expect(labels()).toContain('Query param key');

    show(defaultAuthConfig('hawk'));
    expect(labels()).not.toContain('Dlg (optional)');
    typeInto('App (optional)', 'app');
    expect(labels()).toContain('Dlg (optional)');
    typeInto('App (optional)', '');
    expect(labels()).not.toContain('Dlg (optional)');

    show(defaultAuthConfig('oauth2'));
    expect(labels()).not.toContain('Password');
    typeInto('Grant type', 'password');
    expect(labels().slice(-4)).toEqual(['Username', 'Password', 'Add token to', 'Header prefix']);
  });

  it('shows the type menu with no choice and no fields for an unknown type', () => {
    show({ type: 'ntlm' as AuthType });
    const select = field('Type') as unknown as HTMLSelectElement;
    expect(select.value).toBe('');
    expect(labels()).toEqual(['Type']);
  });

  describe('token fetch', () => {
    const oauth = (): AuthConfig => ({ ...defaultAuthConfig('oauth2'), tokenUrl: 'https://a/token', clientId: 'c' });
    const button = () => fixture.nativeElement.querySelector('.ae-fetch') as HTMLButtonElement;

    it('is not made without a token URL or client id', () => {
      show({ ...defaultAuthConfig('oauth2'), tokenUrl: 'https://a/token' });
      button().click();
      http.expectNone(TOKEN_URL);
      expect(editor.fetchingToken()).toBe(false);
    });

    it('posts the record and shows the token it gets', () => {
      vi.spyOn(Date, 'now').mockReturnValue(1_000);
      show(oauth());
      button().click();
      fixture.detectChanges();
      expect(button().disabled).toBe(true);
      expect(button().textContent).toContain('Fetching\u2026');
      const req = http.expectOne(TOKEN_URL);
      expect(req.request.method).toBe('POST');
      expect(req.request.body.clientId).toBe('c');
      req.flush({ accessToken: '0123456789', refreshToken: 'r', expiresIn: 60 });
      fixture.detectChanges();
      expect(host.auth).toMatchObject({ accessToken: '0123456789', refreshToken: 'r', expiresAt: 61_000 });
      expect(fixture.nativeElement.querySelector('.ae-token-value').textContent).toBe('0123456789\u2026');

      (fixture.nativeElement.querySelector('.ae-token-clear') as HTMLButtonElement).click();
      fixture.detectChanges();
      expect(host.auth.accessToken).toBeUndefined();
      expect(host.auth.refreshToken).toBeUndefined();
      expect(host.auth.expiresAt).toBe(61_000);
      expect(fixture.nativeElement.querySelector('.ae-token')).toBeNull();
    });

    it('shows the service’s words on a failure, until the next type change', () => {
      show(oauth());
      button().click();
      http.expectOne(TOKEN_URL).flush({ title: 'Bad Request', detail: 'invalid_client' }, { status: 400, statusText: 'Bad Request' });
      fixture.detectChanges();
      expect(fixture.nativeElement.querySelector('.ae-error').textContent).toBe('invalid_client');
      expect(host.changes.length).toBe(0);
      typeInto('Type', 'bearer');
      expect(editor.tokenError()).toBe('');
    });

    it('outlives the widget: the fetch keeps running while the editor is gone, and its answer reaches the record shown', () => {
      show(oauth());
      button().click();
      fixture.destroy();

      // Shown again before the answer: still fetching, so no second fetch can start.
      const again = TestBed.createComponent(HostComponent);
      again.componentInstance.auth = oauth();
      again.detectChanges();
      const againButton = again.nativeElement.querySelector('.ae-fetch') as HTMLButtonElement;
      expect(againButton.disabled).toBe(true);
      againButton.click();

      http.expectOne(TOKEN_URL).flush({ accessToken: 'kept' });
      again.detectChanges();
      expect(again.componentInstance.auth.accessToken).toBe('kept');
      expect(againButton.disabled).toBe(false);
    });

    it('neither stops nor hides a fetch in flight when the type changes', () => {
      show(oauth());
      button().click();
      typeInto('Type', 'bearer');
      expect(editor.fetchingToken()).toBe(true);
      typeInto('Type', 'oauth2');
      typeInto('Token URL', 'https://a/token');
      typeInto('Client ID', 'c');
      expect(button().disabled).toBe(true);
      button().click();
      const req = http.expectOne(TOKEN_URL);
      expect(req.cancelled).toBe(false);
      req.flush({ accessToken: 'late' });
      fixture.detectChanges();
      expect(host.auth).toMatchObject({ type: 'oauth2', accessToken: 'late' });
      expect(button().disabled).toBe(false);
    });
  });
});
