import { TestBed } from '@angular/core/testing';
import { Observable, of, throwError } from 'rxjs';
import { ApiError } from '../../core/api-error';
import { CollectionService } from '../../core/collection.service';
import { Collection, SavedRequest } from '../../core/models';
import { RequestService } from '../../core/request.service';
import { FileSaveService } from '../../core/file-save.service';
import { SHELL_BRIDGE } from '../../core/tokens';
import { collectionDocument, exportText } from './collection-file';
import { CollectionFileService } from './collection-file.service';

/** Fakes that answer every call, except the one named by `failing`, which the service refuses. */
function setup(failing: string | null) {
  const calls: string[] = [];
  const answer = <T>(call: string, value: T): Observable<T> => {
    calls.push(call);
    return call === failing ? throwError(() => new ApiError('name must be text', 400, null)) : of(value);
  };
  let next = 0;
  const collections = {
    create: (name: string) => answer(`create ${name}`, { id: `c${++next}`, name } as Collection),
    updateCollection: (c: Collection) => answer(`settings ${c.name}`, c),
    createRequestInCollection: (_: string, r: SavedRequest) => answer(`request ${r.name}`, r),
    addLooseRequest: () => undefined,
  };
  const requests = { save: (r: SavedRequest) => answer(`loose ${r.name}`, r) };
  TestBed.configureTestingModule({
    providers: [
      CollectionFileService,
      { provide: CollectionService, useValue: collections },
      { provide: RequestService, useValue: requests },
      { provide: SHELL_BRIDGE, useValue: null },
    ],
  });
  return { files: TestBed.inject(CollectionFileService), calls };
}

const file = {
  collections: [
    {
      name: 'A',
      settings: { headers: [{ key: 'h', value: 1 }, null] },
      requests: [{ name: 'one' }, { name: 'two' }],
      collections: [{ name: 'S', requests: [{ name: 'three' }] }],
    },
  ],
  looseRequests: [{ name: 'L' }],
};
// Only `text()` is read; the test environment's Blob has none.
const blob = (doc: unknown) => ({ text: async () => JSON.stringify(doc) }) as Blob;

describe('CollectionFileService import', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it('creates depth first, then the loose requests, and counts what it created and the rows it left out', async () => {
    const { files, calls } = setup(null);
    await files.importFile(blob(file));
    expect(calls).toEqual(['create A', 'settings A', 'request one', 'request two', 'create S', 'request three', 'loose L']);
    expect(files.status()).toEqual({
      state: 'done',
      text: 'Imported 2 collections and 4 requests; 1 table row left out (not an object or no text key)',
    });
  });

  it.each<[string, string]>([
    ['create A', 'Import failed at collection "A": name must be text. Nothing was imported.'],
    ['settings A', 'Import failed at collection "A": name must be text. What was imported before it stays: 1 collection and 0 requests.'],
    [
      'request two',
      'Import failed at request "two" in collection "A": name must be text. What was imported before it stays: 1 collection and 1 request.',
    ],
    [
      'create S',
      'Import failed at sub-collection "S" in collection "A": name must be text. What was imported before it stays: 1 collection and 2 requests.',
    ],
    ['loose L', 'Import failed at loose request "L": name must be text. What was imported before it stays: 2 collections and 3 requests.'],
  ])('a refused %j stops there and says which entry, why and what stays', async (failing, text) => {
    const { files, calls } = setup(failing);
    await files.importFile(blob(file));
    expect(calls.at(-1)).toBe(failing);
    expect(files.status()).toEqual({ state: 'failed', text });
  });

  it('names a wrong entry of the file by its place in its collection', async () => {
    const { files, calls } = setup(null);
    await files.importFile(blob({ collections: [{ name: 'A', requests: [{ name: 'one' }, 7] }] }));
    expect(calls).toEqual(['create A']);
    expect(files.status()?.text).toBe(
      'Import failed at collection "A": request 2 is not an object. What was imported before it stays: 1 collection and 0 requests.',
    );
  });
});

describe('CollectionFileService export', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['a written file', null, false, null],
    [
      'a write the host refused',
      'path not allowed on the configured scope: /etc/A.json',
      true,
      { state: 'failed', text: 'Export failed: path not allowed on the configured scope: /etc/A.json. Nothing was written.' },
    ],
    ['a failed save', new Error('denied.'), true, { state: 'failed', text: 'Export failed: denied. Nothing was written.' }],
  ])(
    '%s: the JSON text goes to the text save, and only a failure is said, in the console and the status line',
    async (_, failure, logged, status) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const saveTextToFile = vi.fn(async () => (failure === null ? undefined : Promise.reject(failure)));
      TestBed.configureTestingModule({
        providers: [
          CollectionFileService,
          { provide: CollectionService, useValue: {} },
          { provide: RequestService, useValue: {} },
          { provide: FileSaveService, useValue: { saveTextToFile } },
        ],
      });
      const doc = collectionDocument({ id: 'c1', name: 'A', requests: [], children: [] } as unknown as Collection);
      const files = TestBed.inject(CollectionFileService);
      await files.downloadJson(doc, 'A.json');
      expect(saveTextToFile).toHaveBeenCalledWith(exportText(doc), 'A.json', 'application/json', { name: 'JSON', extensions: ['json'] });
      expect(error.mock.calls).toEqual(logged ? [['Export failed', failure]] : []);
      expect(files.status()).toEqual(status);
    },
  );
});
