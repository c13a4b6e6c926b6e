// The records the root services hold and every component reads and edits.
import { v4 } from 'uuid';
import { AuthConfig, BodyType, FormDataEntry } from './auth-records';

export * from './auth-records';

/** A UUID version 4 text, lower-case and hyphenated: ids of tabs, console entries and rows. */
export function uuidv4(): string {
  return v4();
}

export interface KeyValuePair {
  /** Rows stored by the back-end service or read from files may lack it. */
  id?: string;
  key: string;
  value: string;
  enabled: boolean;
}

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE' | 'HEAD' | 'OPTIONS';

/** In the order of the URL bar's menu. */
export const HTTP_METHODS: readonly HttpMethod[] = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'];

const METHOD_COLORS: ReadonlyMap<string, string> = new Map(HTTP_METHODS.map((m) => [m, `hsl(var(--method-${m.toLowerCase()}))`]));

/** The CSS colour of an HTTP method, built on the theme tokens. */
export function methodColor(method: string | null | undefined): string {
  return METHOD_COLORS.get((method ?? '').toUpperCase()) ?? 'hsl(var(--muted-foreground))';
}

/** The content fields that a saved request and a tab hold alike. */
export interface RequestFields {
  method: HttpMethod;
  url: string;
  headers: KeyValuePair[];
  queryParams: KeyValuePair[];
  body: string;
  bodyType: BodyType;
  auth: AuthConfig;
  inheritHeaders: boolean;
  inheritQueryParams: boolean;
  inheritAuth: boolean;
  skippedCollectionIds: string[];
}

/** The body fields a tab keeps beyond the stored body text; the chosen binary file itself is never kept. */
export interface BodyFields {
  bodyType: BodyType;
  body: string;
  formDataEntries: FormDataEntry[];
  urlencodedPairs: KeyValuePair[];
  binaryFileName: string;
}

/** The body part of the request editor's state. */
export interface BodyState extends BodyFields {
  /** Memory only: never stored, persisted or sent except as its data URL. */
  binaryFile: File | null;
}

/** What sending reads of a request's own settings. */
export type DispatchRequestState = Readonly<
  Pick<
    RequestFields,
    'method' | 'url' | 'headers' | 'queryParams' | 'auth' | 'inheritHeaders' | 'inheritQueryParams' | 'inheritAuth' | 'skippedCollectionIds'
  >
>;

/** The request the editor hands to the dispatch: a plain record, its URL already completed. */
export interface DispatchRequest extends DispatchRequestState {
  /** The saved request's id; "" in an unsaved tab. */
  readonly requestId: string;
  readonly collectionId?: string | null;
  readonly body: BodyState;
  /** The tab that sends; its stored response follows the answer at once, so a reload shows it. */
  readonly tabId?: string;
}

export interface SavedRequest extends RequestFields {
  id: string;
  name: string;
  /** Absent, null or "" marks a loose request. */
  collectionId?: string | null;
  createdAt?: string;
  updatedAt?: string;
}

export interface Collection {
  id: string;
  name: string;
  /** Absent for a top-level collection. */
  parentId?: string;
  children: Collection[];
  requests: SavedRequest[];
  headers: KeyValuePair[];
  queryParams: KeyValuePair[];
  auth: AuthConfig;
  variables: KeyValuePair[];
  inheritHeaders: boolean;
  inheritQueryParams: boolean;
  inheritAuth: boolean;
  inheritVariables: boolean;
  createdAt?: string;
  updatedAt?: string;
}

export interface EffectiveSettings {
  headers: KeyValuePair[];
  queryParams: KeyValuePair[];
  auth: AuthConfig;
  variables: KeyValuePair[];
}

export interface Environment {
  id: string;
  name: string;
  isActive: boolean;
  variables: KeyValuePair[];
}

export interface EnvironmentDraft {
  name: string;
  variables: KeyValuePair[];
}

export interface EndpointAddress {
  address: string;
  family: string;
  port: number;
}

export interface ConnectionAddresses {
  local: EndpointAddress;
  remote: EndpointAddress;
}

export interface ProxyResponse {
  statusCode: number;
  statusText: string;
  headers: Record<string, string>;
  body: string;
  durationMs: number;
  sizeBytes: number;
  timestamp: string;
  /** The service cut the body to the display size; a download fetches it whole. */
  bodyTruncated?: boolean;
  /** A tab's stored copy holds only the body's first part, to keep it across a restart. */
  bodyCutForStorage?: boolean;
  /** The exact bytes of a whole body that is not text, in Base64: what "Download response" saves. */
  bodyBase64?: string;
  /** The body was not text and its exact bytes are not here: a tab's stored copy, or a history entry whose bytes were lost. */
  bytesNotKept?: boolean;
  allRequestHeaders?: Record<string, string>;
  /** Bare: "1.1", "2", "2.0", "3" or "3.0". */
  actualHttpVersion?: string;
  addresses?: ConnectionAddresses;
}

/** The request of a history entry: its body in the sent form, files as data URLs. */
export interface HistoryRequest extends SavedRequest {
  /** A binary body's file name, when the entry has one. */
  fileName?: string;
}

export interface HistoryEntry {
  id: string;
  /** ISO 8601 text as the service sent it, or epoch milliseconds when it sent none. */
  timestamp: string | number;
  request: HistoryRequest;
  response: ProxyResponse;
}

export interface ConsoleEntry {
  id: string;
  timestamp: string;
  method: HttpMethod;
  url: string;
  requestHeaders: Record<string, string>;
  allRequestHeaders?: Record<string, string>;
  httpVersion?: string;
  addresses?: ConnectionAddresses;
  statusCode: number;
  statusText: string;
  responseHeaders: Record<string, string>;
  durationMs: number;
  sizeBytes: number;
  error?: string;
  cancelled?: boolean;
}

export type RequestSection = 'params' | 'headers' | 'body' | 'auth';

export const REQUEST_SECTIONS: readonly { id: RequestSection; label: string }[] = [
  { id: 'params', label: 'Params' },
  { id: 'headers', label: 'Headers' },
  { id: 'body', label: 'Body' },
  { id: 'auth', label: 'Auth' },
];

export type ResponseView = 'body' | 'headers' | 'preview' | 'diff' | 'history';

export const RESPONSE_VIEWS: readonly { id: ResponseView; label: string }[] = [
  { id: 'body', label: 'Body' },
  { id: 'headers', label: 'Headers' },
  { id: 'preview', label: 'Preview' },
  { id: 'diff', label: 'Diff' },
  { id: 'history', label: 'History' },
];

export interface TabState extends RequestFields, BodyFields {
  id: string;
  name: string;
  requestId: string;
  collectionId?: string;
  dirty: boolean;
  response: ProxyResponse | null;
  /** The tab's last response could not be stored (protected, or in the room storage has), so it was not kept past its page. */
  responseNotKept?: boolean;
  /** Absent reads as "params". */
  activeTab?: RequestSection;
  responseTab?: ResponseView;
  responseScrollTop?: number;
  pinned?: boolean;
}

/** The content of a request that saving stores and the dirty mark compares. */
export type RequestContent = RequestFields & BodyFields;

export interface PersistedTabs {
  tabs: TabState[];
  activeId: string;
}

export interface TabRenameEvent {
  id: string;
  name: string;
  /** True when the collections sidebar has already stored the new name. */
  fromSidebar: boolean;
}

export type HttpVersion = 'HTTP/1.1' | 'HTTP/2' | 'HTTP/3';
export type Theme = 'system' | 'light' | 'dark';
export type TabScrollMode = 'scroll' | 'wrap';
export type RequestLayout = 'side-by-side' | 'stacked';

export interface AppSettings {
  httpVersion: HttpVersion;
  requestTimeoutMs: number;
  maxResponseSizeMb: number;
  maxDisplaySizeMb: number;
  sendNoCacheHeader: boolean;
  sslVerification: boolean;
  alwaysAskBeforeClosingUnsavedTabs: boolean;
  theme: Theme;
  largeFileOptimizations: boolean;
  maxDiffSizeMb: number;
  pinnedTabsRow: boolean;
  tabScrollMode: TabScrollMode;
  requestLayout: RequestLayout;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = {
  httpVersion: 'HTTP/1.1',
  requestTimeoutMs: 0,
  maxResponseSizeMb: 50,
  maxDisplaySizeMb: 30,
  sendNoCacheHeader: true,
  sslVerification: true,
  alwaysAskBeforeClosingUnsavedTabs: false,
  theme: 'system',
  largeFileOptimizations: true,
  maxDiffSizeMb: 3,
  pinnedTabsRow: false,
  tabScrollMode: 'scroll',
  requestLayout: 'side-by-side',
};

export type SidebarView = 'collections' | 'environments' | 'globals';

export const SIDEBAR_VIEWS: readonly SidebarView[] = ['collections', 'environments', 'globals'];

export type MainContext = 'requests' | 'collection' | 'environment' | 'globals';

export interface LayoutState {
  sidebarView: SidebarView;
  sidebarOpen: boolean;
  sidebarWidth: number;
  splitSideBySide: number;
  splitStacked: number;
}

export const DEFAULT_LAYOUT: Readonly<LayoutState> = {
  sidebarView: 'collections',
  sidebarOpen: true,
  sidebarWidth: 256,
  splitSideBySide: 50,
  splitStacked: 45,
};

export interface ErrorBody {
  message?: string;
  detail?: string;
  title?: string;
}

export { appConfig, type AppConfig } from './app-config';
