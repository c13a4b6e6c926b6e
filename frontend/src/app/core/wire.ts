// Wire forms of the back-end exchange, with their readers and writers.
import { AuthConfig, BodyType, Collection, EffectiveSettings, Environment, HttpMethod, KeyValuePair, SavedRequest } from './models';

export interface RequestDto {
  id: string;
  name: string;
  method: string;
  url: string;
  headers?: unknown;
  headersJson?: string | null;
  queryParams?: unknown;
  queryParamsJson?: string | null;
  body?: string | null;
  bodyType?: string | null;
  auth?: unknown;
  authJson?: string | null;
  collectionId?: string | null;
  inheritHeaders?: boolean | null;
  inheritQueryParams?: boolean | null;
  inheritAuth?: boolean | null;
  skippedCollectionIdsJson?: string | null;
  createdAt?: string;
  updatedAt?: string;
}

/** The reduced form is the first nine fields. */
export interface ReducedRequestWriteDto {
  name: string;
  method: string;
  url: string;
  headersJson: string;
  queryParamsJson: string;
  body: string;
  bodyType: string;
  authJson: string;
  collectionId: string | null;
}

export interface RequestWriteDto extends ReducedRequestWriteDto {
  inheritHeaders: boolean;
  inheritQueryParams: boolean;
  inheritAuth: boolean;
  skippedCollectionIdsJson: string;
}

export interface CollectionDto {
  id: string;
  name: string;
  parentId?: string | null;
  requests?: RequestDto[] | null;
  headersJson?: string | null;
  queryParamsJson?: string | null;
  authJson?: string | null;
  variablesJson?: string | null;
  inheritHeaders?: boolean | null;
  inheritQueryParams?: boolean | null;
  inheritAuth?: boolean | null;
  inheritVariables?: boolean | null;
  createdAt?: string;
  updatedAt?: string;
}

export interface CollectionCreateDto {
  name: string;
  parentId: string | null;
}

export interface CollectionWriteDto {
  name: string;
  headersJson: string;
  queryParamsJson: string;
  authJson: string;
  variablesJson: string;
  inheritHeaders: boolean;
  inheritQueryParams: boolean;
  inheritAuth: boolean;
  inheritVariables: boolean;
}

export interface EnvironmentDto {
  id: string;
  name: string;
  isActive?: boolean | null;
  variablesJson?: string | null;
}

export interface EnvironmentCreateDto {
  name: string;
  isActive: false;
  variablesJson: string;
}

export interface FormDataPart {
  key: string;
  value: string;
  type: 'text' | 'file';
  fileName?: string;
}

export interface UrlencodedPair {
  key: string;
  value: string;
}

export interface ProxySendRequest {
  method: HttpMethod;
  url: string;
  headers: Record<string, string>;
  body?: string;
  bodyType: BodyType;
  /** A binary body's file name, filed with the history so the entry reads back into the same file. */
  fileName?: string;
  auth: AuthConfig;
  requestId?: string;
  httpVersion: string;
  timeoutMs: number;
  maxResponseSizeMb: number;
  maxDisplaySizeMb: number;
  sslVerification: boolean;
  sendNoCacheHeader: boolean;
}

export interface DownloadRequest {
  method: HttpMethod;
  url: string;
  headers: Record<string, string>;
  body?: string;
  bodyType: BodyType;
  auth: AuthConfig;
  httpVersion: string;
  timeoutMs: number;
  /** Always 0 for a download. */
  maxResponseSizeMb: number;
  sslVerification: boolean;
  sendNoCacheHeader: boolean;
}

export interface OAuth2TokenRequest {
  tokenUrl: string;
  clientId: string;
  clientSecret: string;
  scope: string;
  grantType: string;
  username?: string;
  userPassword?: string;
}

export interface OAuth2TokenResponse {
  accessToken: string;
  refreshToken?: string;
  expiresIn?: number;
}

/** Fields may be spelt in lower or upper camel case; read them with `pickField`. */
export type HistoryEntryDto = Record<string, unknown>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * The readable elements of a list answer that `keep` takes; an element that is not an object (an array neither), or
 * cannot be read, is left out.
 */
export function readEach<D, T>(answer: unknown, read: (dto: D) => T, keep: (dto: D) => boolean = () => true): T[] {
  if (!Array.isArray(answer)) return [];
  const out: T[] = [];
  for (const dto of answer) {
    if (!isPlainObject(dto) || !keep(dto as D)) continue;
    try {
      out.push(read(dto as D));
    } catch {
      // One broken record must not keep the start-up screen up for good.
    }
  }
  return out;
}

/** The array a JSON text holds; the fallback for an absent or empty text, a parse failure or a non-array. */
export function parseJsonArray<T>(text: string | null | undefined, fallback: T[]): T[] {
  if (!text) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value as T[]) : fallback;
  } catch {
    return fallback;
  }
}

/**
 * The value a JSON text holds; the fallback for an absent or empty text or a parse failure.
 * When the fallback is an object, a parsed value that is no object ("null", "5", "[]") also gives
 * the fallback, so a reader of `auth.type` always has a record to read.
 */
export function parseJson<T>(text: string | null | undefined, fallback: T): T {
  if (!text) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    if (isPlainObject(fallback) && !isPlainObject(value)) return fallback;
    return value as T;
  } catch {
    return fallback;
  }
}

const noAuth = (): AuthConfig => ({ type: 'none' });

/** A stored row's value as the table shows it: numbers, booleans and objects as their text, nothing as empty. */
function rowValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === undefined || value === null) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** A row's `enabled` as written: a JSON boolean, or the text "true" or "false"; null for anything else. */
export function rowEnabled(value: unknown): boolean | null {
  if (typeof value === 'boolean') return value;
  if (value === 'true' || value === 'false') return value === 'true';
  return null;
}

/**
 * Stored table rows as the page can show and send them, read as import reads a file's rows. A
 * database written by an older build or by hand may hold anything: a row that is not an object or
 * has no text key is left out, a value of another kind reads as its text, and `enabled` as written
 * (a missing one is off). Any other `enabled` is read by `readUnclear`: as its truth by default;
 * import turns such a row off and counts it.
 */
export function readRows(value: unknown, readUnclear: (enabled: unknown) => boolean = Boolean): KeyValuePair[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((row): row is Record<string, unknown> => isPlainObject(row) && typeof row['key'] === 'string')
    .map((row) => {
      const written = row['enabled'];
      const enabled = written === undefined ? false : (rowEnabled(written) ?? readUnclear(written));
      return { ...row, value: rowValue(row['value']), enabled } as KeyValuePair;
    });
}

/** Rows held as a field's list or as its JSON text. */
function storedRows(list: unknown, text: string | null | undefined): KeyValuePair[] {
  return readRows(Array.isArray(list) ? list : parseJsonArray(text, []));
}

export function toSavedRequest(dto: RequestDto): SavedRequest {
  const request: SavedRequest = {
    id: dto.id,
    name: dto.name,
    method: dto.method as HttpMethod,
    url: dto.url,
    headers: storedRows(dto.headers, dto.headersJson),
    queryParams: storedRows(dto.queryParams, dto.queryParamsJson),
    body: dto.body ?? '',
    bodyType: (dto.bodyType ?? 'none') as BodyType,
    auth: isPlainObject(dto.auth) ? (dto.auth as unknown as AuthConfig) : parseJson(dto.authJson, noAuth()),
    inheritHeaders: dto.inheritHeaders ?? true,
    inheritQueryParams: dto.inheritQueryParams ?? true,
    inheritAuth: dto.inheritAuth ?? true,
    skippedCollectionIds: parseJsonArray<string>(dto.skippedCollectionIdsJson, []),
    createdAt: dto.createdAt,
    updatedAt: dto.updatedAt,
  };
  if (dto.collectionId !== undefined) request.collectionId = dto.collectionId;
  return request;
}

export function toCollection(dto: CollectionDto): Collection {
  const collection: Collection = {
    id: dto.id,
    name: dto.name,
    children: [],
    requests: Array.isArray(dto.requests) ? dto.requests.map(toSavedRequest) : [],
    headers: storedRows(null, dto.headersJson),
    queryParams: storedRows(null, dto.queryParamsJson),
    auth: parseJson(dto.authJson, noAuth()),
    variables: storedRows(null, dto.variablesJson),
    inheritHeaders: dto.inheritHeaders ?? true,
    inheritQueryParams: dto.inheritQueryParams ?? true,
    inheritAuth: dto.inheritAuth ?? true,
    inheritVariables: dto.inheritVariables ?? true,
    createdAt: dto.createdAt,
    updatedAt: dto.updatedAt,
  };
  if (dto.parentId) collection.parentId = dto.parentId;
  return collection;
}

export function toEnvironment(dto: EnvironmentDto): Environment {
  return {
    id: dto.id,
    name: dto.name,
    isActive: dto.isActive === true,
    variables: storedRows(null, dto.variablesJson),
  };
}

export function toEnvironmentDto(env: Environment): Required<EnvironmentDto> {
  return {
    id: env.id,
    name: env.name,
    isActive: env.isActive,
    variablesJson: JSON.stringify(env.variables ?? []),
  };
}

export function toEnvironmentCreateDto(name: string, variables: KeyValuePair[] = []): EnvironmentCreateDto {
  return { name, isActive: false, variablesJson: JSON.stringify(variables) };
}

/** The global-variables answer is encoded twice: a JSON string holding the JSON text of the list. */
export function readGlobalVariables(answer: unknown): KeyValuePair[] {
  return typeof answer === 'string' ? storedRows(null, answer) : [];
}

/** The reduced `RequestWriteDto`: nine fields, no flags and no skipped ids. */
export function toReducedRequestWriteDto(
  request: SavedRequest,
  collectionId: string | null,
  name: string = request.name,
): ReducedRequestWriteDto {
  return {
    name,
    method: request.method,
    url: request.url,
    headersJson: JSON.stringify(request.headers ?? []),
    queryParamsJson: JSON.stringify(request.queryParams ?? []),
    body: request.body ?? '',
    bodyType: request.bodyType ?? 'none',
    authJson: JSON.stringify(request.auth ?? noAuth()),
    collectionId,
  };
}

/** The full `RequestWriteDto`: thirteen fields; an absent flag is sent as false. */
export function toRequestWriteDto(request: SavedRequest, collectionId: string | null): RequestWriteDto {
  return {
    ...toReducedRequestWriteDto(request, collectionId),
    inheritHeaders: request.inheritHeaders ?? false,
    inheritQueryParams: request.inheritQueryParams ?? false,
    inheritAuth: request.inheritAuth ?? false,
    skippedCollectionIdsJson: JSON.stringify(request.skippedCollectionIds ?? []),
  };
}

export function toCollectionCreateDto(name: string, parentId?: string | null): CollectionCreateDto {
  return { name, parentId: parentId || null };
}

export function toCollectionWriteDto(collection: Collection): CollectionWriteDto {
  return {
    name: collection.name,
    headersJson: JSON.stringify(collection.headers ?? []),
    queryParamsJson: JSON.stringify(collection.queryParams ?? []),
    authJson: JSON.stringify(collection.auth ?? noAuth()),
    variablesJson: JSON.stringify(collection.variables ?? []),
    inheritHeaders: collection.inheritHeaders ?? true,
    inheritQueryParams: collection.inheritQueryParams ?? true,
    inheritAuth: collection.inheritAuth ?? true,
    inheritVariables: collection.inheritVariables ?? true,
  };
}

export function emptyEffectiveSettings(): EffectiveSettings {
  return { headers: [], queryParams: [], auth: noAuth(), variables: [] };
}
