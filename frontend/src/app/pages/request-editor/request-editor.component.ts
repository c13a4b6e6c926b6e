import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  HostListener,
  computed,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ApiError, apiErrorMessage } from '../../core/api-error';
import { serializeBodyForSave } from '../../core/body-encodings';
import { CollectionService } from '../../core/collection.service';
import {
  AuthConfig,
  BodyState,
  BodyType,
  Collection,
  DispatchRequest,
  EffectiveSettings,
  FormDataEntry,
  HistoryEntry,
  HttpMethod,
  KeyValuePair,
  REQUEST_SECTIONS,
  RESPONSE_VIEWS,
  RequestSection,
  ResponseView,
  SavedRequest,
  TabRenameEvent,
  TabState,
} from '../../core/models';
import { inheritedAuth } from '../../core/request-context';
import { RequestContextService } from '../../core/request-context.service';
import { RequestLoader } from '../../core/request-loader.service';
import { requestSnapshot } from '../../core/request-snapshot';
import { SavedSnapshots } from '../../core/saved-snapshots';
import { SettingsService } from '../../core/settings.service';
import { TabFiles } from '../../core/tab-files';
import { contentOfTab, recordOfSavedRequest, sectionOf, tabNameOf } from '../../core/tab-mapping';
import { blankTab } from '../../core/tab-record';
import { TabsService } from '../../core/tabs.service';
import { buildUrlWithParams, ensureUrlScheme } from '../../core/url-helpers';
import { WorkspaceService } from '../../core/workspace.service';
import { HistoryOpening } from '../../response/history-panel/history-opening';
import { RequestDispatch } from '../../response/request-dispatch';
import { ResponsePanelComponent } from '../../response/response-panel/response-panel.component';
import { AuthEditorComponent } from '../../request/auth-editor/auth-editor.component';
import { BinaryChoice, BodyEditorComponent } from '../../request/body-editor/body-editor.component';
import { InheritBarComponent, InheritedRow } from '../../request/inherit-bar/inherit-bar.component';
import { KeyValueEditorComponent } from '../../request/key-value-editor/key-value-editor.component';
import { SaveDialogComponent, SaveDialogResult } from '../../request/save-dialog/save-dialog.component';
import { UrlBarComponent } from '../../request/url-bar/url-bar.component';
import { DragResizeDirective } from '../../shared/drag-resize/drag-resize.directive';
import { RequestSave } from './request-save';
import { authLabel, bodyOf, inheritedRowsOf, savedRequestOf, sectionBadge, urlEdit } from './request-editor.helpers';
import { SplitLayout } from './split-layout';

export const DELETED_REQUEST_NOTICE = 'This request was deleted, so it cannot be saved in place. Save it as a new request.';
export const SAVE_FAILED_NOTICE = 'The request could not be saved.';

/** What the page says of a failed save: the service's own text where it sent one. */
function saveFailureText(err: unknown): string {
  return err instanceof ApiError ? apiErrorMessage(err.errorBody, SAVE_FAILED_NOTICE) : SAVE_FAILED_NOTICE;
}

export { AUTH_TYPE_LABELS, BODY_TYPE_TAGS, REQUEST_SECTION_IDS, createdRequestId } from './request-editor.helpers';

@Component({
  selector: 'app-request-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    UrlBarComponent,
    SaveDialogComponent,
    KeyValueEditorComponent,
    InheritBarComponent,
    BodyEditorComponent,
    AuthEditorComponent,
    ResponsePanelComponent,
    DragResizeDirective,
  ],
  providers: [RequestSave],
  templateUrl: './request-editor.component.html',
  styleUrl: './request-editor.component.css',
  host: {
    '[class.re-resizing-col]': 'split.resizing() && !split.stacked()',
    '[class.re-resizing-row]': 'split.resizing() && split.stacked()',
  },
})
export class RequestEditorComponent {
  private readonly tabsService = inject(TabsService);
  private readonly collectionService = inject(CollectionService);
  private readonly requestContext = inject(RequestContextService);
  private readonly settingsService = inject(SettingsService);
  private readonly requestLoader = inject(RequestLoader);
  private readonly workspace = inject(WorkspaceService);
  private readonly dispatch = inject(RequestDispatch);
  private readonly saveFlow = inject(RequestSave);
  private readonly snapshots = inject(SavedSnapshots);
  private readonly files = inject(TabFiles);
  private readonly historyOpening = inject(HistoryOpening);

  get tabs(): typeof REQUEST_SECTIONS {
    return REQUEST_SECTIONS;
  }

  // The shown tab's record is the request being edited: the view reads it, edits write new records.
  private readonly _tabId = signal(this.tabsService.activeTab()?.id ?? '');
  private readonly record = computed(() => this.tabsService.tabs().find((t) => t.id === this._tabId()) ?? blankTab(''));
  private readonly content = computed(() => contentOfTab(this.record()));

  get currentTabId(): string {
    return this._tabId();
  }
  get method(): HttpMethod {
    return this.content().method;
  }
  get url(): string {
    return this.content().url;
  }
  get queryParams(): KeyValuePair[] {
    return this.content().queryParams;
  }
  get headers(): KeyValuePair[] {
    return this.content().headers;
  }
  get bodyType(): BodyType {
    return this.content().bodyType;
  }
  get body(): string {
    return this.content().body;
  }
  get formDataEntries(): FormDataEntry[] {
    return this.content().formDataEntries;
  }
  get urlencodedPairs(): KeyValuePair[] {
    return this.content().urlencodedPairs;
  }
  get binaryFileName(): string {
    return this.content().binaryFileName;
  }
  get binaryFile(): File | null {
    return this.files.get(this._tabId());
  }
  get auth(): AuthConfig {
    return this.content().auth;
  }
  get inheritHeaders(): boolean {
    return this.content().inheritHeaders;
  }
  get inheritQueryParams(): boolean {
    return this.content().inheritQueryParams;
  }
  get inheritAuth(): boolean {
    return this.content().inheritAuth;
  }
  /** Ancestors the request does not inherit from, in the order they were skipped. */
  get skippedCollectionIds(): string[] {
    return this.content().skippedCollectionIds;
  }
  get saveName(): string {
    return this.content().saveName;
  }
  get currentRequestId(): string {
    return this.record().requestId ?? '';
  }
  /** The shown tab's collection as its record holds it; the sidebar writes it when it moves the request. */
  get currentRequestCollectionId(): string | undefined {
    return this.record().collectionId || undefined;
  }
  get isDirty(): boolean {
    return !!this.record().dirty;
  }
  readonly activeTab = computed<RequestSection>(() => sectionOf(this.record()));

  // Dispatch state (send, cancel, download and the responses shown).
  readonly sending = this.dispatch.sending;
  readonly loading = this.dispatch.loading;
  readonly response = this.dispatch.response;
  readonly responseHistory = this.dispatch.responseHistory;
  readonly diffA = this.dispatch.diffA;
  readonly diffB = this.dispatch.diffB;
  readonly downloadingResponse = this.dispatch.downloadingResponse;
  readonly downloadNotice = this.dispatch.downloadNotice;
  /** The shown tab's last response was not kept when the page was last left. */
  readonly responseNotKept = computed(() => !this.record().response && this.record().responseNotKept === true);

  // Saving.
  readonly showSaveDialog = signal(false);
  /** Why the save dialog opened after a save in place; empty when the user opened it. */
  readonly saveNotice = signal('');
  /** Why the last save in place of the tab shown failed; empty once it is saved or another tab is shown. */
  readonly saveError = signal('');

  private readonly urlBar = viewChild(UrlBarComponent);
  private readonly responsePanel = viewChild(ResponsePanelComponent);
  private readonly splitRef = viewChild<ElementRef<HTMLElement>>('splitBox');
  /** The split between the request and the response pane. */
  protected readonly split = new SplitLayout(() => this.splitRef()?.nativeElement);
  readonly splitSideBySide = this.split.sideBySide;
  readonly splitStacked = this.split.stackedRatio;

  readonly collections = computed(() => this.collectionService.allCollectionsFlat());

  /** Recomputed when the collection, the skipped ids, the tree, the environment or the globals change. */
  private readonly context = computed(() => this.requestContext.of(this.record().collectionId || undefined, this.skippedCollectionIds));
  readonly collectionChain = computed<Collection[]>(() => this.context().chain);
  private readonly inherited = computed<EffectiveSettings | null>(() => this.context().effective);
  readonly allVariables = computed<KeyValuePair[]>(() => this.context().variables);

  private readonly inheritedRowsByKind = computed(() => inheritedRowsOf(this.inherited()));

  /** The tab shown when the URL field lost the focus; its delayed blur belongs to that tab. */
  private urlLeftOnTabId: string | null = null;

  constructor() {
    this.tabsService.switch$.pipe(takeUntilDestroyed()).subscribe((id) => this.onSwitch(id));
    this.tabsService.flushCurrentTab$.pipe(takeUntilDestroyed()).subscribe(() => this.keepPanelView());
    this.tabsService.rename$.pipe(takeUntilDestroyed()).subscribe((event) => this.onRename(event));
    this.requestLoader.request$.pipe(takeUntilDestroyed()).subscribe((request) => {
      if (request) this.openRequest(request);
    });
    // The saved snapshots live as long as the editor.
    inject(DestroyRef).onDestroy(() => this.snapshots.clear());

    const active = this.tabsService.activeTab();
    if (active) this.showTab(active);
  }

  // ---- edits: each one a new record for the shown tab ----

  /** A content edit; the dirty mark follows from the new record and the saved snapshot. */
  private edit(change: (tab: TabState) => Partial<TabState>, tabId = this._tabId()): void {
    this.tabsService.edit(tabId, change);
  }

  selectMethod(method: HttpMethod): void {
    this.edit(() => ({ method }));
  }

  onUrlInput(url: string): void {
    this.edit((t) => ({ ...urlEdit(t, url), name: tabNameOf(contentOfTab(t).saveName, url) }));
  }

  /** Completes the URL's scheme; a plain write that leaves the dirty mark alone. */
  onUrlBlur(tabId = this._tabId()): void {
    this.tabsService.patch(tabId, (t) => {
      const completed = ensureUrlScheme((t.url ?? '').trim());
      if (completed === t.url) return {};
      return { ...urlEdit(t, completed), name: tabNameOf(contentOfTab(t).saveName, completed) };
    });
  }

  protected onUrlBarFocusOut(event: FocusEvent): void {
    if ((event.target as Element | null)?.closest?.('app-var-input')) this.urlLeftOnTabId = this._tabId();
  }

  /** The URL field's delayed blur: it completes the URL of the tab it was left in. */
  protected onUrlFieldLeft(): void {
    const tabId = this.urlLeftOnTabId ?? this._tabId();
    this.urlLeftOnTabId = null;
    this.onUrlBlur(tabId);
  }

  onUrlKeyDown(event: KeyboardEvent): void {
    if (event.ctrlKey && event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      this.send();
    }
  }

  onQueryParamsChange(rows: KeyValuePair[]): void {
    // Every row, disabled ones too: only the send leaves those out.
    this.edit((t) => ({ queryParams: rows, url: buildUrlWithParams(t.url ?? '', rows) }));
  }

  onHeadersChange(rows: KeyValuePair[]): void {
    this.edit(() => ({ headers: rows }));
  }

  setBodyType(type: BodyType): void {
    this.edit(() => ({ bodyType: type }));
  }

  onBodyChange(body: string): void {
    this.edit(() => ({ body }));
  }

  onFormDataEntriesChange(entries: FormDataEntry[]): void {
    this.edit(() => ({ formDataEntries: entries }));
  }

  /** Typing in a form-data row reaches the tab without touching the mark. */
  onFormDataEntriesTyped(entries: FormDataEntry[]): void {
    this.tabsService.saveState(this._tabId(), { formDataEntries: entries });
  }

  onUrlencodedPairsChange(pairs: KeyValuePair[]): void {
    this.edit(() => ({ urlencodedPairs: pairs }));
  }

  /** The file stays in memory; its name reaches the tab without touching the mark. */
  onBinaryChange(choice: BinaryChoice | null): void {
    this.files.set(this._tabId(), choice?.file ?? null);
    this.tabsService.saveState(this._tabId(), { binaryFileName: choice?.name ?? '' });
  }

  onAuthChange(auth: AuthConfig): void {
    this.edit(() => ({ auth }));
  }

  /** An inheritance bar's flag; an unsaved tab's record takes all three, as the editor shows them. */
  onInheritChange(flags: Partial<Pick<TabState, 'inheritHeaders' | 'inheritQueryParams' | 'inheritAuth'>> = {}): void {
    const { inheritHeaders, inheritQueryParams, inheritAuth, skippedCollectionIds } = this.content();
    this.edit(() => ({ inheritHeaders, inheritQueryParams, inheritAuth, skippedCollectionIds, ...flags }));
  }

  toggleCollectionSkip(id: string): void {
    const list = this.skippedCollectionIds;
    const skippedCollectionIds = list.includes(id) ? list.filter((s) => s !== id) : [...list, id];
    const { inheritHeaders, inheritQueryParams, inheritAuth } = this.content();
    this.edit(() => ({ inheritHeaders, inheritQueryParams, inheritAuth, skippedCollectionIds }));
  }

  setActiveTab(section: RequestSection): void {
    this.tabsService.saveState(this._tabId(), { activeTab: section });
  }

  // ---- the request as it stands ----

  computeSnapshot(): string {
    return requestSnapshot(this.record());
  }

  bodyState(): BodyState {
    return { ...bodyOf(this.content()), binaryFile: this.binaryFile };
  }

  buildRequest(overrides: Partial<SavedRequest>): SavedRequest {
    return savedRequestOf(this.content(), this.currentRequestId, this.currentRequestCollectionId, overrides);
  }

  // ---- tab binding ----

  /** A history entry for the shown tab, opened from the response panel. */
  loadFromHistoryEntry(entry: HistoryEntry): void {
    this.historyOpening.load(this._tabId(), entry);
  }

  private onSwitch(id: string): void {
    const outgoing = this._tabId();
    // The URL field was left in the outgoing tab and its delayed blur has not come yet (it may
    // never come, when the next tab takes the focus): the completion belongs to this tab.
    if (id !== outgoing && this.urlLeftOnTabId === outgoing) this.onUrlBlur(outgoing);
    this.keepPanelView();
    // A chosen file stays attached only while its tab is shown; one an opened history entry left waits for its tab.
    if (id !== outgoing) {
      this.files.set(outgoing, null);
      this.saveError.set('');
    }
    this._tabId.set(id);
    const tab = this.tabsService.tabs().find((t) => t.id === id);
    if (!tab) return;
    this.showTab(tab);
    if (!tab.url && !tab.requestId) setTimeout(() => this.urlBar()?.focusUrl(), 0);
  }

  /** The response panel's view is the panel's own; the tab keeps it while another is shown. */
  private keepPanelView(): void {
    const panel = this.responsePanel();
    this.tabsService.saveState(this._tabId(), {
      responseTab: panel ? panel.responseTab() : 'body',
      responseScrollTop: panel ? panel.getScrollTop() : 0,
    });
  }

  private showTab(tab: TabState): void {
    this.dispatch.showTab(tab.id, tab.response);
    const view: ResponseView = RESPONSE_VIEWS.some((v) => v.id === tab.responseTab) ? tab.responseTab! : 'body';
    const scrollTop = tab.responseScrollTop ?? 0;
    // The panel does not exist yet when the editor is created.
    setTimeout(() => {
      const panel = this.responsePanel();
      if (!panel) return;
      panel.responseTab.set(view);
      if (scrollTop) panel.setScrollTop(scrollTop);
    }, 0);
  }

  /** The stored request of the renamed tab is renamed too, whether or not that tab is shown. */
  private onRename(event: TabRenameEvent): void {
    const id = this.tabsService.tabs().find((t) => t.id === event.id)?.requestId ?? '';
    if (event.fromSidebar || !id) return;
    for (const collection of this.collections()) {
      const found = collection.requests.find((r) => r.id === id);
      if (found) {
        // Not awaited; the interceptor reports a failure to the developer console.
        this.collectionService.renameRequest(found, event.name).subscribe({ error: () => undefined });
        return;
      }
    }
    const loose = this.collectionService.looseRequests().find((r) => r.id === id);
    if (loose) this.collectionService.renameLooseRequest(loose, event.name).subscribe({ error: () => undefined });
  }

  private openRequest(request: SavedRequest): void {
    const open = this.tabsService.tabs().find((t) => t.requestId === request.id);
    if (open) {
      this.tabsService.switchTab(open.id);
      return;
    }
    const active = this.tabsService.activeTab();
    // The switch this causes is handled at once: the old tab is kept before the request loads.
    if (active && (active.requestId || (active.url ?? '').trim())) this.tabsService.newTab();
    const tabId = this._tabId();
    this.files.set(tabId, null);
    this.dispatch.clearResponse();
    this.tabsService.patch(tabId, () => ({ ...recordOfSavedRequest(request), responseNotKept: undefined, dirty: false }));
    this.snapshots.set(request.id, this.computeSnapshot());
  }

  // ---- view helpers ----

  tabBadge(section: RequestSection): number | string {
    return section === 'auth' ? this.authTag() : sectionBadge(section, this.content());
  }

  protected badgeCount(section: RequestSection): number {
    const badge = this.tabBadge(section);
    return typeof badge === 'number' ? badge : 0;
  }

  protected badgeTag(section: RequestSection): string {
    const badge = this.tabBadge(section);
    return typeof badge === 'string' ? badge : '';
  }

  authTag(): string {
    const inherited = inheritedAuth(this.inheritAuth, this.inherited());
    if (inherited) return `${authLabel(inherited.type)} \u00b7 inherited`;
    return authLabel(this.auth?.type ?? 'none');
  }

  effectiveInherited(): EffectiveSettings | null {
    return this.inherited();
  }

  inheritedRows(kind: 'params' | 'headers' | 'auth'): InheritedRow[] {
    return this.inheritedRowsByKind()[kind];
  }

  // ---- dispatch ----

  /** Completes the URL as on leaving the field, then hands the dispatch the request as it stands. */
  send(): void {
    if (!this.url.trim()) return;
    this.onUrlBlur();
    this.dispatch.send(this.dispatchRequest());
  }

  cancelRequest(): void {
    this.dispatch.cancelRequest(this.dispatchRequest());
  }

  clearResponse(): void {
    this.dispatch.clearResponse();
    this.tabsService.saveState(this._tabId(), { response: null, responseNotKept: undefined });
  }

  downloadResponse(): Promise<void> {
    return this.dispatch.downloadResponse(this.dispatchRequest());
  }

  private dispatchRequest(): DispatchRequest {
    const { method, url, headers, queryParams, auth, inheritHeaders, inheritQueryParams, inheritAuth, skippedCollectionIds } =
      this.content();
    return {
      method,
      url,
      headers,
      queryParams,
      auth,
      inheritHeaders,
      inheritQueryParams,
      inheritAuth,
      skippedCollectionIds,
      requestId: this.currentRequestId,
      collectionId: this.currentRequestCollectionId,
      body: this.bodyState(),
      tabId: this.currentTabId,
    };
  }

  // ---- saving ----

  @HostListener('document:keydown', ['$event'])
  onGlobalKeydown(event: KeyboardEvent): void {
    if (this.workspace.mainContext() !== 'requests' || !event.ctrlKey || event.key !== 's') return;
    event.preventDefault();
    if (this.url.trim()) this.openSaveDialog();
  }

  openSaveDialog(): void {
    if (this.currentRequestId) {
      this.saveInPlace();
      return;
    }
    this.saveFlow.reloadCollections();
    this.showSaveDialog.set(true);
  }

  private saveInPlace(): void {
    const tabId = this.currentTabId;
    const requestId = this.currentRequestId;
    // What is saved is the state now; edits made while the answer is awaited stay unsaved.
    const snapshot = this.computeSnapshot();
    const name = this.saveName.trim() || this.url;
    const stored = serializeBodyForSave(this.bodyState());
    const request = this.buildRequest({ name, body: stored.body, bodyType: stored.bodyType });
    this.saveFlow.update(request).subscribe({
      next: () => {
        if (tabId === this.currentTabId) this.saveError.set('');
        this.saveFlow.saved(tabId, requestId, requestId, snapshot, { name });
      },
      error: (err: unknown) => {
        console.error('Failed to update request:', err);
        if (tabId !== this.currentTabId || requestId !== this.currentRequestId) return;
        // Deleted meanwhile (from the sidebar or by another client): the way on is a new request.
        if (err instanceof ApiError && err.status === 404) {
          this.saveNotice.set(DELETED_REQUEST_NOTICE);
          this.saveFlow.reloadCollections();
          this.showSaveDialog.set(true);
          return;
        }
        this.saveError.set(saveFailureText(err));
      },
    });
  }

  onSaveDialogSave(result: SaveDialogResult): void {
    const tabId = this.currentTabId;
    const fromRequestId = this.currentRequestId;
    const collectionId = result.collectionId || undefined;
    // The name is the tab's at once; a failed save leaves the dialog open with it.
    this.tabsService.saveState(tabId, { name: result.name });
    const snapshot = this.computeSnapshot();
    const stored = serializeBodyForSave(this.bodyState());
    const request = this.buildRequest({
      // Always a new request: the dialog also stands in for one whose stored copy is gone.
      id: '',
      name: result.name,
      body: stored.body,
      bodyType: stored.bodyType,
      collectionId: collectionId ?? null,
    });
    this.saveFlow.create(request, collectionId).subscribe({
      next: (id) => {
        this.saveFlow.saved(tabId, fromRequestId, id, snapshot, { name: result.name, requestId: id, collectionId });
        this.closeSaveDialog();
      },
      error: (err: unknown) => {
        console.error('Failed to save request:', err);
        // The dialog stays open with what was entered, and says why.
        this.saveNotice.set(saveFailureText(err));
      },
    });
  }

  cancelSave(): void {
    this.closeSaveDialog();
  }

  private closeSaveDialog(): void {
    this.showSaveDialog.set(false);
    this.saveNotice.set('');
  }

  resetSplit(): void {
    this.split.reset();
  }
}
