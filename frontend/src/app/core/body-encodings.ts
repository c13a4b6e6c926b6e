import { BodyType, FormDataEntry, normalizeBodyType } from './auth-records';
import { extensionOfMediaType, parseDataUrl } from './bytes';
import { BodyState, uuidv4 } from './models';

export type { BodyState } from './models';

export interface BodyPayload {
  body?: string;
  bodyType: BodyType;
  /** A binary body's file name, which its data URL does not carry; the history keeps it. */
  fileName?: string;
}

export interface StoredBody {
  body: string;
  bodyType: BodyType;
}

type Substitute = (text: string) => string;

const identity: Substitute = (text) => text;

/** Reads a file whole as a data URL; rejects with the reader's error event. */
export function fileToDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = (event) => reject(event);
    reader.readAsDataURL(file);
  });
}

/** The body as the proxy sends it. */
export async function buildBodyPayload(state: BodyState, substitute: Substitute = identity): Promise<BodyPayload> {
  switch (state.bodyType) {
    case 'none':
      return { bodyType: 'none' };
    case 'form-data': {
      const keyed = state.formDataEntries.filter((e) => !!e.key);
      const parts = await Promise.all(
        keyed.map(async (e) =>
          e.type === 'file' && e.file
            ? { key: substitute(e.key), value: await fileToDataUrl(e.file), type: 'file', fileName: e.fileName }
            : { key: substitute(e.key), value: substitute(e.value ?? ''), type: 'text' },
        ),
      );
      return { body: JSON.stringify(parts), bodyType: 'form-data' };
    }
    case 'urlencoded': {
      const pairs = state.urlencodedPairs
        .filter((p) => p.enabled && !!p.key)
        .map((p) => ({ key: substitute(p.key), value: substitute(p.value ?? '') }));
      return { body: JSON.stringify(pairs), bodyType: 'urlencoded' };
    }
    case 'raw-json':
    case 'raw-text':
      return state.body ? { body: substitute(state.body), bodyType: state.bodyType } : { bodyType: state.bodyType };
    case 'binary':
      if (!state.binaryFile) return { bodyType: 'binary' };
      return { body: await fileToDataUrl(state.binaryFile), bodyType: 'binary', fileName: state.binaryFileName || state.binaryFile.name };
    default:
      return { bodyType: 'none' };
  }
}

/** The body as a saved request stores it: files never, only their names. */
export function serializeBodyForSave(state: BodyState): StoredBody {
  switch (state.bodyType) {
    case 'form-data': {
      const items = state.formDataEntries
        .filter((e) => !!e.key)
        .map((e) => {
          const item: { key: string; value: string; type: string; fileName?: string } = {
            key: e.key,
            value: e.type === 'file' ? '' : (e.value ?? ''),
            type: e.type,
          };
          if (e.fileName) item.fileName = e.fileName;
          return item;
        });
      return { body: JSON.stringify(items), bodyType: 'form-data' };
    }
    case 'urlencoded': {
      const pairs = state.urlencodedPairs.filter((p) => p.enabled && !!p.key).map((p) => ({ key: p.key, value: p.value ?? '' }));
      return { body: JSON.stringify(pairs), bodyType: 'urlencoded' };
    }
    case 'binary':
      return { body: state.binaryFileName ?? '', bodyType: 'binary' };
    case 'raw-json':
    case 'raw-text':
    case 'none':
      return { body: state.body ?? '', bodyType: state.bodyType };
    default:
      return { body: state.body ?? '', bodyType: 'none' };
  }
}

function readList(body: string | null | undefined): Record<string, unknown>[] {
  if (!body) return [];
  try {
    const parsed: unknown = JSON.parse(body);
    return Array.isArray(parsed) ? parsed.filter((i) => i !== null && typeof i === 'object') : [];
  } catch {
    return [];
  }
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A stored body read back into editor state; every row gets a new id. */
export function restoreBodyState(source: { body?: string | null; bodyType?: string | null }): BodyState {
  const state: BodyState = {
    bodyType: normalizeBodyType(source.bodyType),
    body: '',
    formDataEntries: [],
    urlencodedPairs: [],
    binaryFile: null,
    binaryFileName: '',
  };
  switch (state.bodyType) {
    case 'raw-json':
    case 'raw-text':
      state.body = source.body ?? '';
      break;
    case 'form-data':
      state.formDataEntries = readList(source.body).map((item) => {
        const entry: FormDataEntry = {
          id: uuidv4(),
          key: text(item['key']),
          value: text(item['value']),
          type: item['type'] === 'file' ? 'file' : 'text',
          enabled: true,
        };
        if (typeof item['fileName'] === 'string') entry.fileName = item['fileName'];
        return entry;
      });
      break;
    case 'urlencoded':
      state.urlencodedPairs = readList(source.body).map((item) => ({
        id: uuidv4(),
        key: text(item['key']),
        value: text(item['value']),
        enabled: true,
      }));
      break;
    case 'binary':
      state.binaryFileName = source.body ?? '';
      break;
  }
  return state;
}

/** The file a Base64 data URL holds, under `name`; null for a text that is no such data URL. */
export function fileOfDataUrl(dataUrl: string, name: string): File | null {
  const parsed = parseDataUrl(dataUrl);
  return parsed ? new File([parsed.bytes], name, { type: parsed.type }) : null;
}

/**
 * A body as it was sent (a history entry's) read back into editor state. Its files come back from
 * their data URLs with their names, types and bytes, so sending it again sends the same request;
 * only the binary body's name needs `fileName`, and without it one is made from the type.
 */
export function restoreSentBodyState(source: { body?: string | null; bodyType?: string | null; fileName?: string | null }): BodyState {
  const state = restoreBodyState(source);
  if (state.bodyType === 'form-data') {
    state.formDataEntries = state.formDataEntries.map((entry) => {
      if (entry.type !== 'file') return entry;
      // the service names a part without a file name after its key
      const file = fileOfDataUrl(entry.value, entry.fileName || entry.key);
      return file ? { ...entry, value: '', file, fileName: file.name } : entry;
    });
  } else if (state.bodyType === 'binary') {
    const parsed = parseDataUrl(source.body ?? '');
    state.binaryFileName = parsed ? source.fileName || `body.${extensionOfMediaType(parsed.type)}` : '';
    state.binaryFile = parsed ? new File([parsed.bytes], state.binaryFileName, { type: parsed.type }) : null;
  }
  return state;
}
