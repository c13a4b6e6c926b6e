import { computed, inject, linkedSignal, signal } from '@angular/core';
import { BodyState } from '../../core/body-encodings';
import { AuthConfig, BodyType, FormDataEntry, HttpMethod, KeyValuePair, RequestSection, SavedRequest, TabState } from '../../core/models';
import { EditorContent, tabNameOf } from '../../core/tab-mapping';
import { TabsService } from '../../core/tabs.service';
import { buildUrlWithParams, ensureUrlScheme, parseQueryParams } from '../../core/url-helpers';
import { BinaryChoice } from '../../request/body-editor/body-editor.component';
import { counts } from './request-editor.helpers';
import { RequestSave } from './request-save';
import { requestSnapshot } from './request-snapshot';

/**
 * The request the editor shows: its content and identity, the handlers that write each edit into
 * the shown tab, and the dirty mark against the saved snapshot. The editor component builds on it
 * and adds the tab binding, the dispatch, the save flow and the split.
 */
export abstract class EditableRequest implements EditorContent {
  protected readonly tabsService = inject(TabsService);

  // Request content. Plain fields: the view reads them on every refresh, and the lists and the
  // auth record are the shown tab's own objects, which the widgets change in place.
  method: HttpMethod = 'GET';
  url = '';
  queryParams: KeyValuePair[] = [];
  headers: KeyValuePair[] = [];
  bodyType: BodyType = 'none';
  body = '';
  formDataEntries: FormDataEntry[] = [];
  urlencodedPairs: KeyValuePair[] = [];
  binaryFile: File | null = null;
  binaryFileName = '';
  auth: AuthConfig = { type: 'none' };
  inheritHeaders = true;
  inheritQueryParams = true;
  inheritAuth = true;

  private readonly _tabId = signal('');
  get currentTabId(): string {
    return this._tabId();
  }
  set currentTabId(id: string) {
    this._tabId.set(id);
  }
  saveName = '';
  currentRequestId = '';

  /** The shown tab's collection as its record holds it; the sidebar writes it when it moves the request. */
  private readonly tabCollectionId = computed(() => {
    const id = this._tabId();
    return this.tabsService.tabs().find((t) => t.id === id)?.collectionId || undefined;
  });

  // Backed by signals so the chain, the inherited settings and the variables follow them. The
  // collection takes each new value the tab record gets, so saving and sending follow a move.
  protected readonly _collectionId = linkedSignal<string | undefined>(() => this.tabCollectionId());
  protected readonly _skipped = signal<string[]>([]);

  get currentRequestCollectionId(): string | undefined {
    return this._collectionId();
  }
  set currentRequestCollectionId(id: string | null | undefined) {
    this._collectionId.set(id || undefined);
  }

  /** Ancestors the request does not inherit from, in the order they were skipped. */
  get skippedCollectionIds(): string[] {
    return this._skipped();
  }
  set skippedCollectionIds(ids: string[]) {
    this._skipped.set(ids ?? []);
  }

  readonly activeTab = signal<RequestSection>('params');

  protected _dirty = false;
  /** Saved snapshots by request id; the save flow keeps them for the editor's life. */
  protected readonly _savedSnapshots = inject(RequestSave).snapshots;
  /** The tab shown when the URL field lost the focus; its delayed blur belongs to that tab. */
  protected urlLeftOnTabId: string | null = null;

  /** Ctrl+Enter in the URL field. */
  abstract send(): void;

  get isDirty(): boolean {
    return this._dirty;
  }

  protected tabName(): string {
    return tabNameOf(this.saveName, this.url);
  }

  // ---- edits ----

  selectMethod(method: HttpMethod): void {
    this.method = method;
    this.markAndSave({ method });
  }

  onUrlInput(url: string): void {
    this.url = url;
    this.queryParams = parseQueryParams(url, this.queryParams);
    this.markAndSave({ url, queryParams: this.queryParams, name: this.tabName() });
  }

  /** Completes the URL's scheme; a plain write that leaves the dirty mark alone. */
  onUrlBlur(): void {
    const completed = ensureUrlScheme(this.url.trim());
    if (completed === this.url) return;
    this.url = completed;
    this.queryParams = parseQueryParams(completed, this.queryParams);
    this.tabsService.saveState(this.currentTabId, { url: completed, queryParams: this.queryParams, name: this.tabName() });
  }

  protected onUrlBarFocusOut(event: FocusEvent): void {
    if ((event.target as Element | null)?.closest?.('app-var-input')) this.urlLeftOnTabId = this.currentTabId;
  }

  /** The URL field's delayed blur: it completes the URL of the tab it was left in. */
  protected onUrlFieldLeft(): void {
    const tabId = this.urlLeftOnTabId ?? this.currentTabId;
    this.urlLeftOnTabId = null;
    if (tabId === this.currentTabId) {
      this.onUrlBlur();
      return;
    }
    const tab = this.tabsService.tabs().find((t) => t.id === tabId);
    if (!tab) return;
    const completed = ensureUrlScheme((tab.url ?? '').trim());
    if (completed === tab.url) return;
    const name = !tab.name || tab.name === tab.url ? completed : tab.name;
    this.tabsService.saveState(tabId, { url: completed, queryParams: parseQueryParams(completed, tab.queryParams ?? []), name });
  }

  onUrlKeyDown(event: KeyboardEvent): void {
    if (event.ctrlKey && event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      this.send();
    }
  }

  onQueryParamsChange(rows: KeyValuePair[]): void {
    this.queryParams = rows;
    // Every row, disabled ones too: only the send leaves those out.
    this.url = buildUrlWithParams(this.url, rows);
    this.markAndSave({ queryParams: rows, url: this.url });
  }

  onHeadersChange(rows: KeyValuePair[]): void {
    this.headers = rows;
    this.markAndSave({ headers: rows });
  }

  setBodyType(type: BodyType): void {
    this.bodyType = type;
    this.markAndSave({ bodyType: type });
  }

  onBodyChange(body: string): void {
    this.body = body;
    this.markAndSave({ body });
  }

  onFormDataEntriesChange(entries: FormDataEntry[]): void {
    this.formDataEntries = entries;
    this.markAndSave({ formDataEntries: entries });
  }

  onUrlencodedPairsChange(pairs: KeyValuePair[]): void {
    this.urlencodedPairs = pairs;
    this.markAndSave({ urlencodedPairs: pairs });
  }

  /** The file stays in memory; its name reaches the tab with the next capture. */
  onBinaryChange(choice: BinaryChoice | null): void {
    this.binaryFile = choice?.file ?? null;
    this.binaryFileName = choice?.name ?? '';
  }

  onAuthChange(auth: AuthConfig): void {
    this.auth = auth;
    this.markAndSave({ auth });
  }

  /**
   * A token fetched while its Auth section, or its tab, was not shown went into that tab's record.
   * For the shown tab the editor's own mark moves with the record's, or the next capture would
   * write the record clean again.
   */
  protected onOffscreenAuthChange(record: AuthConfig): void {
    const tab = this.tabsService.tabs().find((t) => t.auth === record);
    if (!tab) return;
    if (tab.id === this.currentTabId) {
      this.markAndSave({ auth: record });
      return;
    }
    this.tabsService.saveState(tab.id, { auth: record, dirty: this.tabDirty(tab, requestSnapshot({ ...tab, auth: record })) });
  }

  onInheritChange(): void {
    this.markAndSave({
      inheritHeaders: this.inheritHeaders,
      inheritQueryParams: this.inheritQueryParams,
      inheritAuth: this.inheritAuth,
      skippedCollectionIds: this.skippedCollectionIds,
    });
  }

  toggleCollectionSkip(id: string): void {
    const list = this.skippedCollectionIds;
    this.skippedCollectionIds = list.includes(id) ? list.filter((s) => s !== id) : [...list, id];
    this.onInheritChange();
  }

  setActiveTab(section: RequestSection): void {
    this.activeTab.set(section);
    this.tabsService.saveState(this.currentTabId, { activeTab: section });
  }

  // ---- dirty tracking ----

  computeSnapshot(): string {
    return requestSnapshot(this);
  }

  markDirty(): void {
    const saved = this.currentRequestId ? this._savedSnapshots.get(this.currentRequestId) : undefined;
    if (saved !== undefined && this.computeSnapshot() === saved) {
      if (this._dirty) {
        this._dirty = false;
        this.tabsService.setDirty(this.currentTabId, false);
      }
      return;
    }
    if (!this._dirty) {
      this._dirty = true;
      this.tabsService.setDirty(this.currentTabId, true);
    }
  }

  markAndSave(fields: Partial<TabState>): void {
    this.markDirty();
    this.tabsService.saveState(this.currentTabId, fields);
  }

  clearDirty(): void {
    this._dirty = false;
    if (this.currentRequestId) this._savedSnapshots.set(this.currentRequestId, this.computeSnapshot());
    this.tabsService.setDirty(this.currentTabId, false);
  }

  /** Whether a tab that is not shown differs from its saved snapshot. */
  private tabDirty(tab: TabState, snapshot: string): boolean {
    const saved = tab.requestId ? this._savedSnapshots.get(tab.requestId) : undefined;
    return saved === undefined || saved !== snapshot;
  }

  /**
   * Takes the snapshot of a save that succeeded as the request's saved state, and marks the tab
   * that was saved, whichever tab is shown now: clean, unless it was edited while the save was
   * under way.
   */
  protected markSaved(tabId: string, requestId: string, snapshot: string, fields: Partial<TabState>): void {
    this._savedSnapshots.set(requestId, snapshot);
    if (tabId === this.currentTabId) {
      if (this.currentRequestId !== requestId) return;
      const dirty = this.computeSnapshot() !== snapshot;
      this._dirty = dirty;
      this.tabsService.saveState(tabId, { ...fields, dirty });
      return;
    }
    const tab = this.tabsService.tabs().find((t) => t.id === tabId);
    if (!tab) return;
    if (tab.requestId && tab.requestId !== requestId) return;
    this.tabsService.saveState(tabId, { ...fields, dirty: requestSnapshot(tab) !== snapshot });
  }

  // ---- the request as it stands ----

  bodyState(): BodyState {
    return {
      bodyType: this.bodyType,
      body: this.body,
      formDataEntries: this.formDataEntries,
      urlencodedPairs: this.urlencodedPairs,
      binaryFile: this.binaryFile,
      binaryFileName: this.binaryFileName,
    };
  }

  buildRequest(overrides: Partial<SavedRequest>): SavedRequest {
    const request: SavedRequest = {
      id: this.currentRequestId,
      name: this.saveName.trim() || this.url,
      method: this.method,
      url: this.url,
      headers: this.headers.filter(counts),
      queryParams: this.queryParams.filter(counts),
      body: this.body,
      bodyType: this.bodyType,
      auth: this.auth,
      collectionId: this.currentRequestCollectionId ?? null,
      inheritHeaders: this.inheritHeaders,
      inheritQueryParams: this.inheritQueryParams,
      inheritAuth: this.inheritAuth,
      skippedCollectionIds: this.skippedCollectionIds,
    };
    return { ...request, ...overrides };
  }
}
