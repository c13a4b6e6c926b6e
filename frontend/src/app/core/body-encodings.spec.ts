import { FormDataEntry, KeyValuePair } from './models';
import { BodyState, buildBodyPayload, fileToDataUrl, restoreBodyState, restoreSentBodyState, serializeBodyForSave } from './body-encodings';

function state(fields: Partial<BodyState>): BodyState {
  return {
    bodyType: 'none',
    body: '',
    formDataEntries: [],
    urlencodedPairs: [],
    binaryFile: null,
    binaryFileName: '',
    ...fields,
  };
}

const entry = (fields: Partial<FormDataEntry>): FormDataEntry => ({
  id: 'e',
  key: '',
  value: '',
  type: 'text',
  enabled: true,
  ...fields,
});
const pair = (key: string, value: string, enabled = true): KeyValuePair => ({ id: key, key, value, enabled });
const upper = (t: string) => t.toUpperCase();
const file = (text: string, name: string, type = 'text/plain') => new File([text], name, { type });
const dataUrlOf = (text: string, type = 'text/plain') => `data:${type};base64,${btoa(text)}`;

describe('body encodings by type', () => {
  const urlencoded = [pair('a', 'x'), pair('', 'lost'), pair('off', 'y', false)];
  const formData = [
    entry({ id: '1', key: 'k', value: 'v' }),
    entry({ id: '2', key: '', value: 'no key' }),
    entry({ id: '3', key: 'f', value: 'old text', type: 'file', fileName: 'a.txt' }),
  ];

  it.each<[string, BodyState, { sent: { body?: string; bodyType: string }; stored: { body: string; bodyType: string } }]>([
    [
      'none keeps the raw text in its stored form only',
      state({ bodyType: 'none', body: 'left over' }),
      { sent: { bodyType: 'none' }, stored: { body: 'left over', bodyType: 'none' } },
    ],
    [
      'raw JSON is substituted when sent and stored as typed',
      state({ bodyType: 'raw-json', body: '{"a":"{{v}}"}' }),
      { sent: { body: '{"A":"{{V}}"}', bodyType: 'raw-json' }, stored: { body: '{"a":"{{v}}"}', bodyType: 'raw-json' } },
    ],
    [
      'an empty raw text is sent without a body',
      state({ bodyType: 'raw-text', body: '' }),
      { sent: { bodyType: 'raw-text' }, stored: { body: '', bodyType: 'raw-text' } },
    ],
    [
      'URL-encoded sends and stores enabled keyed pairs only',
      state({ bodyType: 'urlencoded', urlencodedPairs: urlencoded }),
      {
        sent: { body: '[{"key":"A","value":"X"}]', bodyType: 'urlencoded' },
        stored: { body: '[{"key":"a","value":"x"}]', bodyType: 'urlencoded' },
      },
    ],
    [
      'form-data without files: keyed entries; a file entry without a file goes as text',
      state({ bodyType: 'form-data', formDataEntries: formData }),
      {
        sent: { body: '[{"key":"K","value":"V","type":"text"},{"key":"F","value":"OLD TEXT","type":"text"}]', bodyType: 'form-data' },
        stored: {
          body: '[{"key":"k","value":"v","type":"text"},{"key":"f","value":"","type":"file","fileName":"a.txt"}]',
          bodyType: 'form-data',
        },
      },
    ],
    [
      'binary without a file sends nothing and stores the name',
      state({ bodyType: 'binary', binaryFileName: 'blob.bin' }),
      { sent: { bodyType: 'binary' }, stored: { body: 'blob.bin', bodyType: 'binary' } },
    ],
  ])('%s', async (_name, body, expected) => {
    expect(await buildBodyPayload(body, upper)).toEqual(expected.sent);
    expect(serializeBodyForSave(body)).toEqual(expected.stored);
  });

  it('sends files as data URLs, keeping the entries in order', async () => {
    const body = state({
      bodyType: 'form-data',
      formDataEntries: [
        entry({ key: 'one', type: 'file', file: file('first', 'one.txt'), fileName: 'one.txt' }),
        entry({ key: 'mid', value: 'm' }),
        entry({ key: 'two', type: 'file', file: file('second', 'two.json', 'application/json'), fileName: 'two.json' }),
      ],
    });
    const sent = await buildBodyPayload(body);
    expect(JSON.parse(sent.body!)).toEqual([
      { key: 'one', value: dataUrlOf('first'), type: 'file', fileName: 'one.txt' },
      { key: 'mid', value: 'm', type: 'text' },
      { key: 'two', value: dataUrlOf('second', 'application/json'), type: 'file', fileName: 'two.json' },
    ]);
  });

  it('sends a chosen binary file as a data URL and never stores it', async () => {
    const body = state({ bodyType: 'binary', binaryFile: file('bytes', 'b.bin', 'application/octet-stream'), binaryFileName: 'b.bin' });
    expect(await buildBodyPayload(body)).toEqual({
      body: dataUrlOf('bytes', 'application/octet-stream'),
      bodyType: 'binary',
      fileName: 'b.bin',
    });
    expect(serializeBodyForSave(body)).toEqual({ body: 'b.bin', bodyType: 'binary' });
  });

  it('fails the whole payload when a file cannot be read', async () => {
    const broken = new File(['x'], 'x.txt');
    const reader = vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader) {
      setTimeout(() => this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>), 0);
    });
    try {
      await expect(buildBodyPayload(state({ bodyType: 'binary', binaryFile: broken }))).rejects.toBeInstanceOf(ProgressEvent);
      await expect(fileToDataUrl(broken)).rejects.toBeInstanceOf(ProgressEvent);
    } finally {
      reader.mockRestore();
    }
  });

  it('treats an unknown body type as none', async () => {
    expect(await buildBodyPayload(state({ bodyType: 'weird' as never, body: 'x' }))).toEqual({ bodyType: 'none' });
  });
});

describe('restoreBodyState', () => {
  it.each([
    ['json alias', { bodyType: 'json', body: '{}' }, { bodyType: 'raw-json', body: '{}' }],
    ['raw alias', { bodyType: 'raw', body: 't' }, { bodyType: 'raw-text', body: 't' }],
    ['unknown type', { bodyType: 'graphql', body: 'q' }, { bodyType: 'none', body: '' }],
    ['none ignores the stored text', { bodyType: 'none', body: 'kept' }, { bodyType: 'none', body: '' }],
    ['absent raw body', { bodyType: 'raw-json' }, { bodyType: 'raw-json', body: '' }],
    ['binary keeps the name', { bodyType: 'binary', body: 'a.bin' }, { bodyType: 'binary', binaryFileName: 'a.bin' }],
    ['form-data of an empty text', { bodyType: 'form-data', body: '' }, { bodyType: 'form-data', formDataEntries: [] }],
    ['form-data that is no list', { bodyType: 'form-data', body: '{"a":1}' }, { bodyType: 'form-data', formDataEntries: [] }],
    ['form alias with bad JSON', { bodyType: 'form', body: '[' }, { bodyType: 'urlencoded', urlencodedPairs: [] }],
  ])('%s', (_name, stored, expected) => {
    expect(restoreBodyState(stored)).toMatchObject({ binaryFile: null, ...expected });
  });

  it('reads form-data rows back with new ids and no files', () => {
    const back = restoreBodyState({
      bodyType: 'form-data',
      body: '[{"key":"k","value":"v","type":"text"},{"key":"f","value":"","type":"file","fileName":"a.txt"},{"key":"m"}]',
    });
    expect(back.formDataEntries.map(({ id: _id, ...rest }) => rest)).toEqual([
      { key: 'k', value: 'v', type: 'text', enabled: true },
      { key: 'f', value: '', type: 'file', enabled: true, fileName: 'a.txt' },
      { key: 'm', value: '', type: 'text', enabled: true },
    ]);
    expect(back.formDataEntries.every((e) => !e.file && /^[0-9a-f-]{36}$/.test(e.id))).toBe(true);
  });

  it('loses disabled URL-encoded pairs and row ids through a save', () => {
    const saved = serializeBodyForSave(state({ bodyType: 'urlencoded', urlencodedPairs: [pair('a', '1'), pair('b', '2', false)] }));
    const back = restoreBodyState(saved);
    expect(back.urlencodedPairs.map((p) => [p.key, p.value, p.enabled])).toEqual([['a', '1', true]]);
    expect(back.urlencodedPairs[0].id).not.toBe('a');
  });
});

describe('restoreSentBodyState', () => {
  // Bytes no text encoding keeps, so a read through text would show.
  const bytes = String.fromCharCode(0x89, 0x50, 0x4e, 0x47, 0x00, 0xff, 0xfe, 0x80);
  const sentFormData = (fileName?: string) =>
    JSON.stringify([
      { key: 'note', value: 'plain', type: 'text' },
      { key: 'up', value: dataUrlOf(bytes, 'image/png'), type: 'file', ...(fileName ? { fileName } : {}) },
    ]);

  it.each([
    ['form-data with a file', { bodyType: 'form-data', body: sentFormData('dot.png') }],
    ['a binary body with its name', { bodyType: 'binary', body: dataUrlOf(bytes, 'image/png'), fileName: 'dot.png' }],
  ])('reads %s back into the files it was sent from, so it is sent again the same', async (_name, sent) => {
    const back = restoreSentBodyState(sent);
    const again = await buildBodyPayload(back);
    expect(again.body).toBe(sent.body);
    expect(again.bodyType).toBe(sent.bodyType);
    // and a save stores names only, never the data URL
    expect(serializeBodyForSave(back).body).not.toContain('data:');
  });

  it('gives each file row its name, type and bytes', async () => {
    const back = restoreSentBodyState({ bodyType: 'form-data', body: sentFormData('dot.png') });
    const [text, up] = back.formDataEntries;
    expect(text).toMatchObject({ key: 'note', value: 'plain', type: 'text' });
    expect(up).toMatchObject({ key: 'up', value: '', type: 'file', fileName: 'dot.png' });
    expect(up.file).toMatchObject({ name: 'dot.png', type: 'image/png', size: bytes.length });
    expect(await fileToDataUrl(up.file!)).toBe(dataUrlOf(bytes, 'image/png'));
    // a file part sent without a name went out named after its key, as the service names it
    const unnamed = restoreSentBodyState({ bodyType: 'form-data', body: sentFormData() }).formDataEntries[1];
    expect(unnamed).toMatchObject({ fileName: 'up', file: { name: 'up', type: 'image/png' } });
  });

  it.each([
    ['with its name', { fileName: 'dot.png' }, 'dot.png'],
    ['filed before names were kept, named by its type', {}, 'body.png'],
  ])('reads a binary body back into a file %s', (_name, extra, name) => {
    const back = restoreSentBodyState({ bodyType: 'binary', body: dataUrlOf(bytes, 'image/png'), ...extra });
    expect(back.binaryFileName).toBe(name);
    expect(back.binaryFile).toMatchObject({ name, type: 'image/png', size: bytes.length });
  });

  it('leaves texts that are no data URL as the stored form reads them, never as a file name', () => {
    expect(restoreSentBodyState({ bodyType: 'binary', body: 'not a data url' })).toMatchObject({ binaryFile: null, binaryFileName: '' });
    const form = restoreSentBodyState({ bodyType: 'form-data', body: '[{"key":"f","value":"text","type":"file","fileName":"a.txt"}]' });
    expect(form.formDataEntries[0]).toMatchObject({ value: 'text', type: 'file', fileName: 'a.txt' });
    expect(form.formDataEntries[0].file).toBeUndefined();
  });
});
