import { ChangeDetectionStrategy, Component, ElementRef, HostListener, computed, inject, signal, viewChild } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ApiError, apiErrorMessage } from '../../core/api-error';
import { restoreSentBodyState, serializeBodyForSave } from '../../core/body-encodings';
import { CollectionService } from '../../core/collection.service';
import { LayoutStorage } from '../../core/layout-storage.service';
import {
  Collection,
  DispatchRequest,
  EffectiveSettings,
  HistoryEntry,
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
import { SettingsService } from '../../core/settings.service';
import { contentOfStoredRequest, contentOfTab, savedRequestSettings, sectionOf, tabNameOf } from '../../core/tab-mapping';
import { WorkspaceService } from '../../core/workspace.service';
import { HistoryOpening } from '../../response/history-panel/history-opening';
import { RequestDispatch } from '../../response/request-dispatch';
import { ResponsePanelComponent } from '../../response/response-panel/response-panel.component';
import { AuthEditorComponent } from '../../request/auth-editor/auth-editor.component';
import { TokenFetchService } from '../../request/auth-editor/token-fetch.service';
import { BodyEditorComponent } from '../../request/body-editor/body-editor.component';
import { InheritBarComponent, InheritedRow } from '../../request/inherit-bar/inherit-bar.component';
import { KeyValueEditorComponent } from '../../request/key-value-editor/key-value-editor.component';
import { SaveDialogComponent, SaveDialogResult } from '../../request/save-dialog/save-dialog.component';
import { UrlBarComponent } from '../../request/url-bar/url-bar.component';
import { DragMove, DragResizeDirective } from '../../shared/drag-resize/drag-resize.directive';
import { EditableRequest } from './editable-request';
import { RequestSave } from './request-save';
import { authLabel, inheritedRowsOf, sectionBadge } from './request-editor.helpers';
import { SPLIT_DEFAULTS, SplitKey, readSplit, splitPercent } from './split-layout';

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
    '[class.re-resizing-col]': 'isSplitResizing() && !stacked()',
    '[class.re-resizing-row]': 'isSplitResizing() && stacked()',
  },
})
export class RequestEditorComponent extends EditableRequest {
  private readonly collectionService = inject(CollectionService);
  private readonly requestContext = inject(RequestContextService);
  private readonly settingsService = inject(SettingsService);
  private readonly requestLoader = inject(RequestLoader);
  private readonly workspace = inject(WorkspaceService);
  private readonly layout = inject(LayoutStorage);
  private readonly dispatch = inject(RequestDispatch);
  private readonly saveFlow = inject(RequestSave);

  get tabs(): typeof REQUEST_SECTIONS {
    return REQUEST_SECTIONS;
  }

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
  readonly responseNotKept = signal(false);

  // Saving.
  readonly showSaveDialog = signal(false);
  /** Why the save dialog opened after a save in place, or why its save failed; empty when the user opened it. */
  readonly saveNotice = signal('');
  /** Why the last save in place of the tab shown failed; empty once it is saved or another tab is shown. */
  readonly saveError = signal('');

  // The split between the request and the response pane.
  readonly splitSideBySide = signal(SPLIT_DEFAULTS.splitSideBySide);
  readonly splitStacked = signal(SPLIT_DEFAULTS.splitStacked);
  readonly stacked = computed(() => this.settingsService.settings().requestLayout === 'stacked');
  readonly splitRatio = computed(() => (this.stacked() ? this.splitStacked() : this.splitSideBySide()));
  readonly isSplitResizing = signal(false);
  private dragBox: DOMRect | null = null;

  private readonly urlBar = viewChild(UrlBarComponent);
  private readonly responsePanel = viewChild(ResponsePanelComponent);
  private readonly splitRef = viewChild<ElementRef<HTMLElement>>('split');

  readonly collections = computed(() => this.collectionService.allCollectionsFlat());

  /** Recomputed when the collection, the skipped ids, the tree, the environment or the globals change. */
  private readonly context = computed(() => this.requestContext.of(this._collectionId(), this._skipped()));
  readonly collectionChain = computed<Collection[]>(() => this.context().chain);
  private readonly inherited = computed<EffectiveSettings | null>(() => this.context().effective);
  readonly allVariables = computed<KeyValuePair[]>(() => this.context().variables);

  private readonly inheritedRowsByKind = computed(() => inheritedRowsOf(this.inherited()));

  /** The binary body of a history entry that landed in a tab not shown, attached when that tab is shown. */
  private readonly landedFiles = new Map<string, File>();

  constructor() {
    super();
    this.tabsService.switch$.pipe(takeUntilDestroyed()).subscribe((id) => this.onSwitch(id));
    this.tabsService.flushCurrentTab$.pipe(takeUntilDestroyed()).subscribe(() => this.flush());
    this.tabsService.rename$.pipe(takeUntilDestroyed()).subscribe((event) => this.onRename(event));
    // A token may arrive while the Auth section, or the tab, is not shown: it still reaches its tab.
    inject(TokenFetchService)
      .fetched$.pipe(takeUntilDestroyed())
      .subscribe((record) => this.onOffscreenAuthChange(record));
    this.requestLoader.request$.pipe(takeUntilDestroyed()).subscribe((request) => {
      if (request) this.openRequest(request);
    });
    inject(HistoryOpening)
      .opened$.pipe(takeUntilDestroyed())
      .subscribe(({ tabId, entry }) => this.onHistoryEntry(tabId, entry));

    const active = this.tabsService.activeTab();
    this.currentTabId = active?.id ?? '';
    if (active) this.applyState(active);

    const stored = this.layout.read();
    this.splitSideBySide.set(this.loadSplit('splitSideBySide', stored));
    this.splitStacked.set(this.loadSplit('splitStacked', stored));
  }

  // ---- state ----

  captureState(): Partial<TabState> {
    const panel = this.responsePanel();
    return {
      name: this.tabName(),
      method: this.method,
      url: this.url,
      headers: this.headers,
      queryParams: this.queryParams,
      body: this.body,
      bodyType: this.bodyType,
      formDataEntries: this.formDataEntries,
      urlencodedPairs: this.urlencodedPairs,
      binaryFileName: this.binaryFileName,
      auth: this.auth,
      requestId: this.currentRequestId,
      collectionId: this.currentRequestCollectionId,
      inheritHeaders: this.inheritHeaders,
      inheritQueryParams: this.inheritQueryParams,
      inheritAuth: this.inheritAuth,
      skippedCollectionIds: this.skippedCollectionIds,
      dirty: this._dirty,
      response: this.response(),
      responseNotKept: this.responseNotKept() && !this.response() ? true : undefined,
      activeTab: this.activeTab(),
      responseTab: panel ? panel.responseTab() : 'body',
      responseScrollTop: panel ? panel.getScrollTop() : 0,
    };
  }

  applyState(tab: TabState): void {
    Object.assign(this, contentOfTab(tab));
    this.currentRequestId = tab.requestId ?? '';
    this.currentRequestCollectionId = tab.collectionId;
    this.dispatch.showTab(tab.id, tab.response);
    this.responseNotKept.set(!tab.response && tab.responseNotKept === true);
    this._dirty = !!tab.dirty;
    this.activeTab.set(sectionOf(tab));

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

  applyRequestFields(request: SavedRequest): void {
    Object.assign(this, contentOfStoredRequest(request), savedRequestSettings(request));
    this.activeTab.set('params');
    this.clearResponse();
  }

  loadFromHistoryEntry(entry: HistoryEntry): void {
    Object.assign(this, contentOfStoredRequest(entry.request, restoreSentBodyState));
    this.dispatch.pushResponse(entry.response);
    this._dirty = false;
    this.tabsService.saveState(this.currentTabId, { ...this.captureState(), dirty: false });
  }

  /** A fetched entry goes into the tab it was clicked in, shown or not; a closed tab's is dropped. */
  private onHistoryEntry(tabId: string, entry: HistoryEntry): void {
    if (tabId === this.currentTabId) {
      this.loadFromHistoryEntry(entry);
      return;
    }
    const tab = this.tabsService.tabs().find((t) => t.id === tabId);
    if (!tab) return;
    const { binaryFile, ...content } = contentOfStoredRequest(entry.request, restoreSentBodyState);
    if (binaryFile) this.landedFiles.set(tabId, binaryFile);
    else this.landedFiles.delete(tabId);
    this.tabsService.saveState(tabId, {
      ...content,
      name: tabNameOf(contentOfTab(tab).saveName, content.url),
      response: entry.response,
      responseNotKept: undefined,
      dirty: false,
    });
  }

  private onSwitch(id: string): void {
    // The URL field was left in the outgoing tab and its delayed blur has not come yet (it may
    // never come, when the next tab takes the focus): the completion belongs to this tab.
    if (id !== this.currentTabId && this.urlLeftOnTabId === this.currentTabId) this.onUrlBlur();
    this.tabsService.saveState(this.currentTabId, this.captureState());
    // A running send goes on: its answer lands in the tab it was sent from.
    if (id !== this.currentTabId) {
      this.binaryFile = null;
      this.saveError.set('');
    }
    this.currentTabId = id;
    const tab = this.tabsService.tabs().find((t) => t.id === id);
    if (!tab) return;
    this.applyState(tab);
    const landed = this.landedFiles.get(id);
    if (landed) {
      this.landedFiles.delete(id);
      this.binaryFile = landed;
    }
    if (!tab.url && !tab.requestId) setTimeout(() => this.urlBar()?.focusUrl(), 0);
  }

  private flush(): void {
    this.tabsService.saveState(this.currentTabId, this.captureState());
  }

  /** The stored request of the renamed tab is renamed too, whether or not that tab is shown. */
  private onRename(event: TabRenameEvent): void {
    const shown = event.id === this.currentTabId;
    if (shown) {
      this.saveName = event.name;
      this.tabsService.saveState(event.id, { name: event.name });
    }
    const id = shown ? this.currentRequestId : (this.tabsService.tabs().find((t) => t.id === event.id)?.requestId ?? '');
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
    // The switch this causes is handled at once: the old tab is captured before the request loads.
    if (active && (active.requestId || (active.url ?? '').trim())) this.tabsService.newTab();
    this.applyRequestFields(request);
    this.clearDirty();
    this.tabsService.saveState(this.currentTabId, { ...this.captureState(), name: request.name, dirty: false });
  }

  // ---- view helpers ----

  tabBadge(section: RequestSection): number | string {
    return section === 'auth' ? this.authTag() : sectionBadge(section, this);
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
    this.responseNotKept.set(false);
    this.dispatch.clearResponse();
  }

  downloadResponse(): Promise<void> {
    return this.dispatch.downloadResponse(this.dispatchRequest());
  }

  private dispatchRequest(): DispatchRequest {
    return {
      method: this.method,
      url: this.url,
      headers: this.headers,
      queryParams: this.queryParams,
      auth: this.auth,
      inheritHeaders: this.inheritHeaders,
      inheritQueryParams: this.inheritQueryParams,
      inheritAuth: this.inheritAuth,
      skippedCollectionIds: this.skippedCollectionIds,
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
        this.markSaved(tabId, requestId, snapshot, { name });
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
    const collectionId = result.collectionId || undefined;
    this.saveName = result.name;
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
        if (tabId === this.currentTabId) {
          this.currentRequestId = id;
          this.currentRequestCollectionId = collectionId;
        }
        this.markSaved(tabId, id, snapshot, { name: result.name, requestId: id, collectionId });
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

  // ---- split ----

  loadSplit(key: SplitKey, stored = this.layout.read()): number {
    return readSplit(stored, key);
  }

  saveSplit(): void {
    this.layout.update({ splitSideBySide: this.splitSideBySide(), splitStacked: this.splitStacked() });
  }

  startSplitResize(): void {
    this.dragBox = this.splitRef()?.nativeElement.getBoundingClientRect() ?? null;
    this.isSplitResizing.set(!!this.dragBox);
  }

  onSplitMove(move: DragMove): void {
    const box = this.dragBox;
    if (!this.isSplitResizing() || !box) return;
    const stacked = this.stacked();
    const size = stacked ? box.height : box.width;
    if (size <= 0) return;
    const percent = stacked ? splitPercent(move.clientY, box.top, size) : splitPercent(move.clientX, box.left, size);
    (stacked ? this.splitStacked : this.splitSideBySide).set(percent);
  }

  endSplitResize(): void {
    if (!this.isSplitResizing()) return;
    this.isSplitResizing.set(false);
    this.dragBox = null;
    this.saveSplit();
  }

  resetSplit(): void {
    if (this.stacked()) this.splitStacked.set(SPLIT_DEFAULTS.splitStacked);
    else this.splitSideBySide.set(SPLIT_DEFAULTS.splitSideBySide);
    this.saveSplit();
  }
}
