import { TestBed } from '@angular/core/testing';
import { AppSettings, DEFAULT_SETTINGS } from '../../core/models';
import { SETTINGS_KEY, SettingsService } from '../../core/settings.service';
import { LOCAL_STORAGE, SHELL_BRIDGE, ShellBridge } from '../../core/tokens';
import { MemoryStorage } from '../../core/testing/fakes';
import { fakeUpdaterBridge, updateMetadata } from '../testing';
import { UPDATE_COMMANDS } from '../../core/host-commands';
import { UpdateOffer } from '../update.service';
import { SettingsDialogComponent } from './settings-dialog.component';

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function setup(options: { bridge?: ShellBridge | null; stored?: Partial<AppSettings> } = {}) {
  const storage = new MemoryStorage(options.stored ? { [SETTINGS_KEY]: JSON.stringify(options.stored) } : {});
  TestBed.configureTestingModule({
    providers: [
      { provide: LOCAL_STORAGE, useValue: storage },
      { provide: SHELL_BRIDGE, useValue: options.bridge ?? null },
    ],
  });
  const settings = TestBed.inject(SettingsService);
  const fixture = TestBed.createComponent(SettingsDialogComponent);
  const el = fixture.nativeElement as HTMLElement;
  const render = () => fixture.detectChanges();
  const found: (UpdateOffer | null)[] = [];
  let closes = 0;
  fixture.componentInstance.updateFound.subscribe((o) => found.push(o));
  fixture.componentInstance.close.subscribe(() => closes++);
  render();
  await flush();
  render();
  const stored = () => JSON.parse(storage.getItem(SETTINGS_KEY) ?? '{}') as AppSettings;
  const row = (name: string) =>
    [...el.querySelectorAll<HTMLElement>('.setting-row')].find((r) => r.querySelector('.setting-name')?.textContent === name)!;
  const checkButton = () => el.querySelector<HTMLButtonElement>('.check-btn');
  return { fixture, el, render, settings, stored, row, found, closes: () => closes, checkButton };
}

describe('SettingsDialogComponent', () => {
  describe('rows', () => {
    it('shows the sections, names and descriptions as written, spaces included', async () => {
      const { el, row } = await setup();
      expect([...el.querySelectorAll('.settings-heading')].map((h) => h.textContent)).toEqual([
        'Request',
        'Headers',
        'Editor',
        'Appearance',
      ]);
      expect(row(' HTTP version ').querySelector('.setting-desc')!.textContent).toBe(
        'Select the HTTP version to use for sending the request.',
      );
      expect(row('Max diff size in MB').querySelector('.setting-desc')!.textContent).toBe(
        ' Responses larger than this are not diffed. Diffing very large bodies can freeze the UI. ',
      );
      expect(row('SSL certificate verification').querySelector('.setting-desc')).toBeNull();
      const rows = [...el.querySelectorAll('.setting-row')].map((r) => [
        r.closest('section')!.querySelector('.settings-heading')!.textContent,
        r.querySelector('.setting-name')!.textContent,
        r.querySelector('.setting-desc')?.textContent ?? null,
      ]);
      expect(rows).toEqual([
        ['Request', ' HTTP version ', 'Select the HTTP version to use for sending the request.'],
        [
          'Request',
          'Request timeout in ms',
          ' Set how long a request should wait for a response before timing out. To never time out, set to 0. ',
        ],
        [
          'Request',
          'Max response size in MB',
          ' Set the maximum size of a response to download. To download a response of any size, set to 0. ',
        ],
        [
          'Request',
          'Max display size in MB',
          ' Cap how many MB of a response body are shown in the editor when Max response size is set to 0 (unlimited download).' +
            ' Has no effect when a response size limit is already set. ',
        ],
        ['Request', 'SSL certificate verification', null],
        ['Headers', 'Send no-cache header', null],
        [
          'Headers',
          'Large file optimizations',
          ' When disabled, syntax highlighting is always applied regardless of response size.' +
            ' Enable to improve performance with very large responses. ',
        ],
        ['Headers', 'Max diff size in MB', ' Responses larger than this are not diffed. Diffing very large bodies can freeze the UI. '],
        ['Appearance', 'Theme', 'Controls the colour scheme. System follows your OS preference.'],
        ['Appearance', 'Always ask when closing unsaved tabs', null],
        ['Appearance', 'Show pinned tabs in a separate row', 'When enabled, pinned tabs appear in a dedicated row above the normal tabs.'],
        ['Appearance', 'Tab bar overflow', 'Scroll keeps all tabs in a single row with a scrollbar. Wrap flows tabs onto multiple rows.'],
      ]);
      // The right column: "Editor" stands between the no-cache switch and the editor rows.
      const right = el.querySelectorAll('.settings-grid > section')[1];
      expect([...right.children].map((c) => c.querySelector('.setting-name')?.textContent ?? c.textContent)).toEqual([
        'Headers',
        'Send no-cache header',
        'Editor',
        'Large file optimizations',
        'Max diff size in MB',
      ]);
      const choices = (name: string) =>
        [...row(name).querySelectorAll('.choice-btn')].map((b) => [b.textContent, [...b.querySelector('i')!.classList].sort()]);
      expect(choices('Theme')).toEqual([
        ['System', ['fa-display', 'fa-solid']],
        ['Light', ['fa-solid', 'fa-sun']],
        ['Dark', ['fa-moon', 'fa-solid']],
      ]);
      expect(choices('Tab bar overflow')).toEqual([
        [' Scroll ', ['fa-arrows-left-right', 'fa-solid']],
        [' Wrap ', ['fa-bars', 'fa-solid']],
      ]);
      const modal = el.querySelector('[role="dialog"]')!;
      expect(modal.getAttribute('aria-modal')).toBe('true');
      expect(el.querySelector(`#${modal.getAttribute('aria-labelledby')}`)!.textContent).toBe('Settings');
    });

    it.each<[string, keyof AppSettings]>([
      ['SSL certificate verification', 'sslVerification'],
      ['Send no-cache header', 'sendNoCacheHeader'],
      ['Large file optimizations', 'largeFileOptimizations'],
      ['Always ask when closing unsaved tabs', 'alwaysAskBeforeClosingUnsavedTabs'],
      ['Show pinned tabs in a separate row', 'pinnedTabsRow'],
    ])('the switch %j flips %s and shows it', async (name, key) => {
      const { row, render, stored, settings } = await setup();
      const control = row(name).querySelector<HTMLButtonElement>('[role="switch"]')!;
      const before = settings.settings()[key] as boolean;
      expect(control.getAttribute('aria-checked')).toBe(String(before));
      control.click();
      render();
      expect(stored()[key]).toBe(!before);
      expect(control.classList.contains('on')).toBe(!before);
      expect(control.getAttribute('aria-checked')).toBe(String(!before));
      expect(control.textContent!.trim()).toBe(before ? 'OFF' : 'ON');
    });

    it.each<[string, keyof AppSettings, string, number]>([
      ['Request timeout in ms', 'requestTimeoutMs', '2500', 2500],
      ['Request timeout in ms', 'requestTimeoutMs', '-1', 0],
      ['Max response size in MB', 'maxResponseSizeMb', '0', 0],
      ['Max response size in MB', 'maxResponseSizeMb', '-3', 0],
      ['Max display size in MB', 'maxDisplaySizeMb', '0', 1],
      ['Max display size in MB', 'maxDisplaySizeMb', '12', 12],
      ['Max diff size in MB', 'maxDiffSizeMb', '0', 1],
      ['Max diff size in MB', 'maxDiffSizeMb', '', 3],
      ['Max response size in MB', 'maxResponseSizeMb', '', 50],
    ])('%s: typing %j stores %d', async (name, key, typed, expected) => {
      const { row, stored, settings } = await setup();
      const input = row(name).querySelector<HTMLInputElement>('input[type="number"]')!;
      input.value = typed;
      input.dispatchEvent(new Event('input'));
      expect(settings.settings()[key]).toBe(expected);
      if (expected !== DEFAULT_SETTINGS[key]) expect(stored()[key]).toBe(expected);
      input.dispatchEvent(new Event('blur'));
      expect(input.value).toBe(String(expected));
    });

    it('number fields carry their lower bounds', async () => {
      const { el } = await setup();
      const bounds = [...el.querySelectorAll<HTMLInputElement>('input[type="number"]')].map((i) => [i.dataset['key'], i.min]);
      expect(bounds).toEqual([
        ['requestTimeoutMs', '0'],
        ['maxResponseSizeMb', '0'],
        ['maxDisplaySizeMb', '1'],
        ['maxDiffSizeMb', '1'],
      ]);
    });

    it('the drop-down stores the chosen option text', async () => {
      const { el, stored } = await setup();
      const select = el.querySelector<HTMLSelectElement>('select')!;
      expect([...select.options].map((o) => o.text)).toEqual(['HTTP/1.1', 'HTTP/2', 'HTTP/3']);
      select.value = 'HTTP/2';
      select.dispatchEvent(new Event('change'));
      expect(stored().httpVersion).toBe('HTTP/2');
    });

    it.each<[string, string, keyof AppSettings, string]>([
      ['Theme', 'Dark', 'theme', 'dark'],
      ['Theme', 'Light', 'theme', 'light'],
      ['Theme', 'System', 'theme', 'system'],
      ['Tab bar overflow', 'Wrap', 'tabScrollMode', 'wrap'],
      ['Tab bar overflow', 'Scroll', 'tabScrollMode', 'scroll'],
    ])('%s: the %s button stores %s %j and is marked active', async (name, label, key, value) => {
      const { row, render, stored } = await setup({ stored: { theme: 'light', tabScrollMode: 'wrap' } });
      const buttons = [...row(name).querySelectorAll<HTMLButtonElement>('.choice-btn')];
      buttons.find((b) => b.textContent!.trim() === label)!.click();
      render();
      expect(stored()[key]).toBe(value);
      expect(buttons.filter((b) => b.classList.contains('active')).map((b) => b.textContent!.trim())).toEqual([label]);
    });

    it('a theme choice applies at once', async () => {
      const { row } = await setup({ stored: { theme: 'light' } });
      [...row('Theme').querySelectorAll<HTMLButtonElement>('.choice-btn')].find((b) => b.textContent!.includes('Dark'))!.click();
      expect(document.documentElement.classList.contains('dark')).toBe(true);
    });

    it('follows a change made elsewhere', async () => {
      const { row, render, settings } = await setup();
      settings.patch('sslVerification', false);
      settings.patch('maxDiffSizeMb', 9);
      render();
      expect(row('SSL certificate verification').querySelector('[role="switch"]')!.getAttribute('aria-checked')).toBe('false');
      expect(row('Max diff size in MB').querySelector<HTMLInputElement>('input')!.value).toBe('9');
    });

    it('a failed write goes to the developer console and the dialog stays', async () => {
      const { row, settings } = await setup();
      const storage = TestBed.inject(LOCAL_STORAGE) as MemoryStorage;
      storage.failWrites = true;
      const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      row('Send no-cache header').querySelector<HTMLButtonElement>('[role="switch"]')!.click();
      expect(logged).toHaveBeenCalled();
      expect(settings.settings().sendNoCacheHeader).toBe(false);
      logged.mockRestore();
    });
  });

  describe('closing', () => {
    it('closes by the backdrop and the close button only', async () => {
      const { el, closes } = await setup();
      el.querySelector<HTMLElement>('.settings-modal')!.click();
      el.querySelector<HTMLElement>('.settings-body')!.click();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      expect(closes()).toBe(0);
      el.querySelector<HTMLElement>('.app-dialog-backdrop')!.click();
      el.querySelector<HTMLButtonElement>('button[title="Close"]')!.click();
      expect(closes()).toBe(2);
    });
  });

  describe('footer and manual check', () => {
    it('has no footer without the desktop host, nor when the version cannot be read', async () => {
      expect((await setup()).el.querySelector('.settings-footer')).toBeNull();
      TestBed.resetTestingModule();
      const failing = fakeUpdaterBridge({ [UPDATE_COMMANDS.appVersion]: () => Promise.reject('no') });
      expect((await setup({ bridge: failing })).el.querySelector('.settings-footer')).toBeNull();
    });

    it('shows the version from the host', async () => {
      const { el } = await setup({ bridge: fakeUpdaterBridge() });
      expect(el.querySelector('.settings-version')!.textContent).toBe('quillon v0.1.2082');
      expect(el.querySelector('.check-btn')!.textContent).toBe(' Check for updates ');
    });

    it.each<[string, () => unknown, string, string | null, (string | null)[]]>([
      ['an update', () => updateMetadata('0.2.0'), 'available', ' Update available', ['0.2.0']],
      ['none', () => null, 'up-to-date', ' Up to date', [null]],
      ['a failure', () => Promise.reject('manifest fetch failed'), 'idle', null, []],
    ])('a check finding %s ends %s', async (_what, answer, state, status, emitted) => {
      let release!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      const bridge = fakeUpdaterBridge({
        [UPDATE_COMMANDS.check]: async () => {
          await gate;
          return answer();
        },
      });
      const { fixture, el, render, found, checkButton } = await setup({ bridge });
      checkButton()!.click();
      render();
      expect(fixture.componentInstance.checkState()).toBe('checking');
      expect(checkButton()!.disabled).toBe(true);
      expect(checkButton()!.textContent).toBe(' Checking… ');
      expect(checkButton()!.querySelector('.fa-spinner')).not.toBeNull();
      release();
      await flush();
      render();
      expect(fixture.componentInstance.checkState()).toBe(state);
      expect(checkButton()!.disabled).toBe(false);
      expect(el.querySelector('.update-status')?.textContent ?? null).toBe(status);
      expect(found.map((o) => (o ? o.version : null))).toEqual(emitted);
      expect(bridge.calls.find((c) => c.cmd === UPDATE_COMMANDS.check)!.args).toEqual({
        headers: [
          ['Cache-Control', 'no-cache'],
          ['Pragma', 'no-cache'],
        ],
      });
    });

    it('allows repeated checks', async () => {
      const bridge = fakeUpdaterBridge();
      const { render, checkButton, found } = await setup({ bridge });
      checkButton()!.click();
      await flush();
      render();
      checkButton()!.click();
      await flush();
      expect(found).toEqual([null, null]);
    });
  });
});
