import { TestBed } from '@angular/core/testing';
import { SHELL_BRIDGE, ShellBridge } from '../core/tokens';
import { FakeUpdaterBridge, fakeUpdaterBridge, updateMetadata } from './testing';
import { UPDATE_COMMANDS } from '../core/host-commands';
import { NO_CACHE_HEADERS, RESTART_HINT, UpdateService, checkForUpdate, errorText } from './update.service';

function service(bridge: ShellBridge | null): UpdateService {
  TestBed.configureTestingModule({ providers: [{ provide: SHELL_BRIDGE, useValue: bridge }] });
  return TestBed.inject(UpdateService);
}

const commands = (bridge: FakeUpdaterBridge) => bridge.calls.map((c) => c.cmd);

describe('checkForUpdate', () => {
  it('asks with the two no-cache headers and offers the answered version', async () => {
    const bridge = fakeUpdaterBridge({ [UPDATE_COMMANDS.check]: () => updateMetadata('0.2.0', 42) });
    const offer = await checkForUpdate(bridge);
    expect(bridge.calls[0]).toEqual({ cmd: UPDATE_COMMANDS.check, args: { headers: NO_CACHE_HEADERS.map((h) => [...h]) } });
    expect(offer?.version).toBe('0.2.0');
    await offer!.install();
    expect(bridge.calls[1].cmd).toBe(UPDATE_COMMANDS.downloadAndInstall);
    expect(bridge.calls[1].args).toEqual({ rid: 42, onEvent: 1 });
  });

  it('answers null for no newer version and rejects with the host text otherwise', async () => {
    expect(await checkForUpdate(fakeUpdaterBridge())).toBeNull();
    const failing = fakeUpdaterBridge({
      [UPDATE_COMMANDS.check]: () => Promise.reject('the update manifest does not parse'),
    });
    await expect(checkForUpdate(failing)).rejects.toBe('the update manifest does not parse');
  });
});

describe('errorText', () => {
  it.each([
    [new Error('boom'), 'boom'],
    [{ message: 'from an object' }, 'from an object'],
    ['host text', 'host text'],
    [42, '42'],
  ])('%j gives %j', (err, text) => expect(errorText(err)).toBe(text));
});

describe('UpdateService', () => {
  it('the start-up check shows an offer and leaves no trace for none or a failure', async () => {
    const offered = service(fakeUpdaterBridge({ [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0') }));
    await offered.checkForUpdates();
    expect(offered.pendingUpdate()?.version).toBe('0.3.0');

    TestBed.resetTestingModule();
    const none = service(fakeUpdaterBridge());
    await none.checkForUpdates();
    expect(none.pendingUpdate()).toBeNull();

    TestBed.resetTestingModule();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failing = service(fakeUpdaterBridge({ [UPDATE_COMMANDS.check]: () => Promise.reject('offline') }));
    await failing.checkForUpdates();
    expect(failing.pendingUpdate()).toBeNull();
    expect(logged).toHaveBeenCalledWith('Update check failed', 'offline');
    logged.mockRestore();
  });

  it('stops the service before the install starts, and marks a returned install as waiting for a restart', async () => {
    let stoppedWhenInstalling = false;
    const bridge = fakeUpdaterBridge({
      [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0'),
      [UPDATE_COMMANDS.downloadAndInstall]: () => {
        stoppedWhenInstalling = bridge.calls.some((c) => c.cmd === UPDATE_COMMANDS.stopBackend);
        return null;
      },
    });
    const updates = service(bridge);
    await updates.checkForUpdates();
    const install = updates.installUpdate();
    expect(updates.updateInstalling()).toBe(true);
    await install;
    expect(stoppedWhenInstalling).toBe(true);
    expect(commands(bridge)).toEqual([UPDATE_COMMANDS.check, UPDATE_COMMANDS.stopBackend, UPDATE_COMMANDS.downloadAndInstall]);
    expect(updates.updateInstalled()).toBe(true);
    expect(updates.updateInstalling()).toBe(false);
    expect(updates.updateError()).toBeNull();
  });

  it.each([
    [
      'a failed install says to restart, the service being stopped',
      { [UPDATE_COMMANDS.downloadAndInstall]: () => Promise.reject('the update signature does not verify') },
      `the update signature does not verify (${RESTART_HINT})`,
      [UPDATE_COMMANDS.stopBackend, UPDATE_COMMANDS.downloadAndInstall],
    ],
    [
      'a failed stop shows its own text and installs nothing',
      { [UPDATE_COMMANDS.stopBackend]: () => Promise.reject(new Error('cannot stop')) },
      'cannot stop',
      [UPDATE_COMMANDS.stopBackend],
    ],
  ])('%s', async (_what, answers, message, sent) => {
    const bridge = fakeUpdaterBridge({ [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0'), ...answers });
    const updates = service(bridge);
    await updates.checkForUpdates();
    await updates.installUpdate();
    expect(updates.updateInstalling()).toBe(false);
    expect(updates.updateInstalled()).toBe(false);
    expect(updates.updateError()).toBe(message);
    expect(commands(bridge).slice(1)).toEqual(sent);
  });

  it('does nothing without an offer or while an install runs', async () => {
    const bridge = fakeUpdaterBridge({ [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0') });
    const updates = service(bridge);
    await updates.installUpdate();
    expect(commands(bridge)).toEqual([]);
    await updates.checkForUpdates();
    const first = updates.installUpdate();
    await updates.installUpdate();
    await first;
    await updates.installUpdate();
    expect(commands(bridge).filter((c) => c === UPDATE_COMMANDS.stopBackend)).toHaveLength(1);
  });

  it('a failed install is not tried again in the same run', async () => {
    const bridge = fakeUpdaterBridge({
      [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0'),
      [UPDATE_COMMANDS.downloadAndInstall]: () => Promise.reject('the update signature does not verify'),
    });
    const updates = service(bridge);
    await updates.checkForUpdates();
    await updates.installUpdate();
    await updates.installUpdate();
    expect(commands(bridge).filter((c) => c === UPDATE_COMMANDS.downloadAndInstall)).toHaveLength(1);
  });

  it.each([
    ['an install that returned', () => null],
    ['an install that failed after the stop', () => Promise.reject('the update signature does not verify')],
  ])('after %s, a manual check neither hides nor replaces the banner', async (_what, install) => {
    const bridge = fakeUpdaterBridge({
      [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0'),
      [UPDATE_COMMANDS.downloadAndInstall]: install,
    });
    const updates = service(bridge);
    await updates.checkForUpdates();
    const offered = updates.pendingUpdate();
    await updates.installUpdate();
    updates.offerFound(null);
    expect(updates.pendingUpdate()).toBe(offered);
    updates.offerFound({ version: '0.4.0', install: () => Promise.resolve() });
    expect(updates.pendingUpdate()).toBe(offered);
  });

  it('a manual check sets or clears the offer while the service runs, also after a failed stop', async () => {
    const bridge = fakeUpdaterBridge({
      [UPDATE_COMMANDS.check]: () => updateMetadata('0.3.0'),
      [UPDATE_COMMANDS.stopBackend]: () => Promise.reject(new Error('cannot stop')),
    });
    const updates = service(bridge);
    const later = { version: '0.4.0', install: () => Promise.resolve() };
    updates.offerFound(later);
    expect(updates.pendingUpdate()).toBe(later);
    await updates.installUpdate();
    updates.offerFound(null);
    expect(updates.pendingUpdate()).toBeNull();
  });

  it('outside the desktop host the check rejects', async () => {
    await expect(service(null).check()).rejects.toThrow('no desktop host');
  });
});
