import { TestBed } from '@angular/core/testing';
import { FileSaveService, saveFilePickerOptions } from './file-save.service';
import { SHELL_BRIDGE, ShellBridge, WINDOW } from './tokens';

function fakeBridge(answer: (cmd: string) => Promise<unknown>) {
  const invoke = vi.fn(answer);
  return { bridge: { invoke } as unknown as ShellBridge, invoke };
}

describe('saveFilePickerOptions', () => {
  it.each([
    [
      'body.json',
      'application/json',
      { suggestedName: 'body.json', types: [{ description: 'JSON file', accept: { 'application/json': ['.json'] } }] },
    ],
    ['a.tar.gz', '', { suggestedName: 'a.tar.gz', types: [{ description: 'GZ file', accept: { 'application/octet-stream': ['.gz'] } }] }],
    ['response', 'text/plain', { suggestedName: 'response' }],
  ])('the picker for %s offers %j', (name, type, options) => {
    expect(saveFilePickerOptions(name, type)).toEqual(options);
  });
});

describe('FileSaveService', () => {
  let service: FileSaveService;
  let bridge: ShellBridge | null;
  let picker: ReturnType<typeof vi.fn> | undefined;
  const createObjectURL = vi.fn(() => 'blob:1');
  const revokeObjectURL = vi.fn();

  function setUp() {
    TestBed.configureTestingModule({
      providers: [
        { provide: SHELL_BRIDGE, useFactory: () => bridge },
        { provide: WINDOW, useFactory: () => ({ showSaveFilePicker: picker, URL: { createObjectURL, revokeObjectURL } }) },
      ],
    });
    service = TestBed.inject(FileSaveService);
  }

  /** Checks the link at its click: its target, its name, that it is on the page and whether it is hidden. */
  function watchLink(fileName: string, hidden: boolean) {
    return vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      expect(this.download).toBe(fileName);
      expect(this.href).toBe('blob:1');
      expect(this.isConnected).toBe(true);
      expect(this.style.display === 'none').toBe(hidden);
    });
  }

  beforeEach(() => {
    bridge = null;
    picker = undefined;
    createObjectURL.mockClear();
    revokeObjectURL.mockClear();
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  describe('saveBlobToFile', () => {
    const blob = () => new Blob(['hi'], { type: 'application/json' });

    it('in the desktop host writes the bytes to the chosen path', async () => {
      const fake = fakeBridge(async (cmd) => (cmd === 'plugin:dialog|save' ? '/home/u/a.json' : null));
      bridge = fake.bridge;
      setUp();
      await service.saveBlobToFile(blob(), 'a.json');
      expect(fake.invoke.mock.calls).toEqual([
        ['plugin:dialog|save', { options: { defaultPath: 'a.json' } }],
        ['plugin:fs|write_file', { path: '/home/u/a.json', data: btoa('hi') }],
      ]);
    });

    it('in the desktop host a cancelled dialog writes nothing and raises nothing', async () => {
      const fake = fakeBridge(async () => null);
      bridge = fake.bridge;
      setUp();
      await service.saveBlobToFile(blob(), 'a.json');
      expect(fake.invoke).toHaveBeenCalledTimes(1);
    });

    it('in the desktop host a failing write fails the save', async () => {
      bridge = fakeBridge(async (cmd) => (cmd === 'plugin:dialog|save' ? '/x' : Promise.reject('denied'))).bridge;
      setUp();
      await expect(service.saveBlobToFile(blob(), 'a.json')).rejects.toBe('denied');
    });

    it('with a picker writes through a writable stream', async () => {
      const stream = { write: vi.fn(async () => undefined), close: vi.fn(async () => undefined) };
      picker = vi.fn(async () => ({ createWritable: async () => stream }));
      setUp();
      const data = blob();
      await service.saveBlobToFile(data, 'a.json');
      expect(picker).toHaveBeenCalledWith(saveFilePickerOptions('a.json', 'application/json'));
      expect(stream.write).toHaveBeenCalledWith(data);
      expect(stream.close).toHaveBeenCalled();
      expect(createObjectURL).not.toHaveBeenCalled();
    });

    it('a cancelled picker stops silently', async () => {
      picker = vi.fn(async () => Promise.reject(new DOMException('cancelled', 'AbortError')));
      setUp();
      await service.saveBlobToFile(blob(), 'a.json');
      expect(createObjectURL).not.toHaveBeenCalled();
    });

    it.each([
      ['a picker that fails otherwise', () => vi.fn(async () => Promise.reject(new DOMException('no', 'SecurityError')))],
      ['no picker', () => undefined],
    ])('%s falls back to a download link, revoked at once', async (_, makePicker) => {
      picker = makePicker();
      setUp();
      const click = watchLink('a.json', false);
      await service.saveBlobToFile(blob(), 'a.json');
      expect(click).toHaveBeenCalledTimes(1);
      expect(revokeObjectURL).toHaveBeenCalledWith('blob:1');
      expect(document.querySelector('a[download]')).toBeNull();
    });
  });

  describe('saveTextToFile', () => {
    const filter = { name: 'JSON', extensions: ['json'] };

    it('in the desktop host offers the one file type and writes the text to the chosen path', async () => {
      const fake = fakeBridge(async (cmd) => (cmd === 'plugin:dialog|save' ? '/home/u/c.json' : null));
      bridge = fake.bridge;
      setUp();
      await service.saveTextToFile('{"a": "ü"}', 'c.json', 'application/json', filter);
      expect(fake.invoke.mock.calls).toEqual([
        ['plugin:dialog|save', { options: { defaultPath: 'c.json', filters: [filter] } }],
        ['plugin:fs|write_text_file', { path: '/home/u/c.json', data: '{"a": "ü"}' }],
      ]);
    });

    it.each<[string, (cmd: string) => Promise<unknown>, unknown, number]>([
      ['a cancelled dialog ends it silently', async () => null, undefined, 1],
      ['a failing dialog fails it', async () => Promise.reject('no dialog'), 'no dialog', 1],
      ['a failing write fails it', async (cmd) => (cmd === 'plugin:dialog|save' ? '/x' : Promise.reject('denied')), 'denied', 2],
    ])('in the desktop host %s', async (_, answer, failure, calls) => {
      const fake = fakeBridge(answer);
      bridge = fake.bridge;
      setUp();
      const saving = service.saveTextToFile('{}', 'c.json', 'application/json', filter);
      if (failure === undefined) await expect(saving).resolves.toBeUndefined();
      else await expect(saving).rejects.toBe(failure);
      expect(fake.invoke).toHaveBeenCalledTimes(calls);
    });

    it('in a plain browser offers a hidden link, never the picker, and revokes it a second later', async () => {
      vi.useFakeTimers();
      picker = vi.fn();
      setUp();
      const click = watchLink('c.json', true);
      await service.saveTextToFile('{}', 'c.json', 'application/json', filter);
      expect(click).toHaveBeenCalledTimes(1);
      expect((createObjectURL.mock.calls[0] as unknown as [Blob])[0].type).toBe('application/json');
      expect(picker).not.toHaveBeenCalled();
      expect(document.querySelector('a[download]')).toBeNull();
      vi.advanceTimersByTime(999);
      expect(revokeObjectURL).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(revokeObjectURL).toHaveBeenCalledWith('blob:1');
    });
  });
});
