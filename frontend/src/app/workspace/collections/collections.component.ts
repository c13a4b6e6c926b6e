import { DOCUMENT } from '@angular/common';
import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { firstValueFrom } from 'rxjs';
import { CollectionService } from '../../core/collection.service';
import { EnvironmentService } from '../../core/environment.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { Collection, SavedRequest, TabState, methodColor, uuidv4 } from '../../core/models';
import { RequestLoader } from '../../core/request-loader.service';
import { RequestService, SAVE_DIALOG_COMMAND, WRITE_TEXT_COMMAND } from '../../core/request.service';
import { TabsService } from '../../core/tabs.service';
import { LOCAL_STORAGE, SHELL_BRIDGE, WINDOW } from '../../core/tokens';
import { serializeBodyForSave } from '../../core/body-encodings';
import {
  ALL_COLLECTIONS_FILE_NAME,
  CollectionExportFile,
  ExportedCollection,
  allCollectionsDocument,
  collectionDocument,
  countImportRequests,
  entryLabel,
  exportFileName,
  exportText,
  importedChildEntries,
  importedCollectionEntries,
  importedCollectionName,
  importedLooseEntries,
  importedRequest,
  importedRequestEntries,
  importDoneText,
  importFailedText,
  importedSettings,
  newImportTally,
  parseImportText,
  serializeCollection,
  type ImportTally,
} from './collection-file';
import { TreeRow, filterCollectionTree, filterRequests, flatTree, normalizeQuery, readOpenGroups } from './collection-filter';

export const OPEN_COLLECTIONS_KEY = 'quillon:open-collections';

export interface CollectionsContextMenu {
  x: number;
  y: number;
  type: 'request' | 'collection';
  req?: SavedRequest;
  col?: Collection;
}

export interface CollectionsDialog {
  type: 'input' | 'confirm';
  title: string;
  inputLabel?: string;
  message?: string;
  confirmLabel: string;
  isDangerous: boolean;
  onConfirm: (text: string) => void;
}

export interface MoveDialog {
  req: SavedRequest;
  selectedCollectionId: string | null;
}

/** A running import: its tally, the entry now being created (for a failure line) and the progress line. */
interface ImportRun {
  tally: ImportTally;
  at: string | null;
  total: number;
  show: () => void;
}

/** Why an import stopped: the service's text for a refused call, else what was wrong in the file. */
function failureReason(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export interface ImportStatus {
  state: 'running' | 'done' | 'failed';
  text: string;
}

const MENU_WIDTH = 172;
const REQUEST_MENU_HEIGHT = 165;
const COLLECTION_MENU_HEIGHT = 230;

const copyRows = <T extends object>(rows: readonly T[] | undefined): T[] => (rows ?? []).map((r) => ({ ...r }));

/** The sidebar panel of saved collections and requests. */
@Component({
  selector: 'app-collections',
  imports: [FormsModule],
  templateUrl: './collections.component.html',
  styleUrl: './collections.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
  host: { '(document:keydown.escape)': 'onEscape()' },
})
export class CollectionsComponent implements OnInit {
  protected readonly collectionService = inject(CollectionService);
  private readonly envService = inject(EnvironmentService);
  private readonly globalVarsService = inject(GlobalVariablesService);
  private readonly requestLoader = inject(RequestLoader);
  private readonly requestService = inject(RequestService);
  private readonly tabsService = inject(TabsService);
  private readonly storage = inject(LOCAL_STORAGE);
  private readonly bridge = inject(SHELL_BRIDGE);
  private readonly win = inject(WINDOW);
  private readonly document = inject(DOCUMENT);

  protected readonly methodColor = methodColor;

  readonly openGroups = signal<Set<string>>(this.readOpenGroups());
  readonly searchQuery = signal('');
  readonly ctxMenu = signal<CollectionsContextMenu | null>(null);
  readonly dialog = signal<CollectionsDialog | null>(null);
  dialogInputValue = '';
  readonly moveDialog = signal<MoveDialog | null>(null);
  readonly importStatus = signal<ImportStatus | null>(null);

  readonly filteredLooseRequests = computed(() => filterRequests(this.collectionService.looseRequests(), this.searchQuery()));
  readonly filteredCollections = computed(() => filterCollectionTree(this.collectionService.collections(), this.searchQuery()));
  readonly flatTree = computed<TreeRow[]>(() => {
    const open = this.openGroups();
    return flatTree(this.filteredCollections(), (id) => open.has(id));
  });
  readonly allCollectionsFlat = this.collectionService.allCollectionsFlat;
  readonly activeRequestId = computed(() => this.tabsService.activeTab()?.requestId ?? '');
  readonly dirtyRequestIds = computed(() => new Set(this.tabsService.tabs().flatMap((t) => (t.dirty && t.requestId ? [t.requestId] : []))));
  protected readonly queryActive = computed(() => normalizeQuery(this.searchQuery()) !== '');

  // Drag and drop: the dragged item in plain members, the highlights in signals.
  _dragColIdx = -1;
  _dragReqObj: SavedRequest | null = null;
  _dragReqColId = '';
  _dragReqIdx = -1;
  _dragLooseIdx = -1;
  readonly isDraggingRequest = signal(false);
  readonly dropColIdx = signal(-1);
  readonly dropReqColId = signal('');
  readonly dropReqIdx = signal(-1);
  readonly dropLooseIdx = signal(-1);
  readonly dropLooseArea = signal(false);

  ngOnInit(): void {
    this.collectionService.load().subscribe();
    // Each has been logged by the HTTP error interceptor; neither is retried.
    this.envService.load().subscribe({ error: () => undefined });
    this.globalVarsService.load().subscribe({ error: () => undefined });
  }

  // ---- expansion ----

  private readOpenGroups(): Set<string> {
    try {
      return readOpenGroups(this.storage?.getItem(OPEN_COLLECTIONS_KEY) ?? null);
    } catch {
      return new Set();
    }
  }

  isOpen(id: string): boolean {
    return this.openGroups().has(id);
  }

  toggle(id: string): void {
    const next = new Set(this.openGroups());
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.writeOpenGroups(next);
    this.openGroups.set(next);
  }

  private expand(id: string): void {
    if (!this.isOpen(id)) this.toggle(id);
  }

  private writeOpenGroups(groups: Set<string>): void {
    try {
      this.storage?.setItem(OPEN_COLLECTIONS_KEY, JSON.stringify([...groups]));
    } catch {
      // The expansion still changes on screen.
    }
  }

  // ---- opening ----

  openRequest(request: SavedRequest): void {
    this.collectionService.selectedCollectionId.set(null);
    this.requestLoader.loadRequest(request);
  }

  openCollectionEditor(id: string, event?: Event): void {
    event?.stopPropagation();
    this.collectionService.selectedCollectionId.set(id);
  }

  // ---- keys and menus ----

  onEscape(): void {
    if (this.dialog()) {
      this.closeDialog();
      return;
    }
    if (this.ctxMenu()) this.ctxMenu.set(null);
  }

  onRequestContextMenu(event: MouseEvent, req: SavedRequest, col?: Collection): void {
    event.preventDefault();
    event.stopPropagation();
    this.ctxMenu.set({ ...this.menuPosition(event, REQUEST_MENU_HEIGHT), type: 'request', req, col });
  }

  onCollectionContextMenu(event: MouseEvent, col: Collection): void {
    event.preventDefault();
    event.stopPropagation();
    this.ctxMenu.set({ ...this.menuPosition(event, COLLECTION_MENU_HEIGHT), type: 'collection', col });
  }

  private menuPosition(event: MouseEvent, height: number): { x: number; y: number } {
    return {
      x: Math.min(event.clientX, this.win.innerWidth - MENU_WIDTH),
      y: Math.min(event.clientY, this.win.innerHeight - height),
    };
  }

  onBackdropContextMenu(event: MouseEvent): void {
    event.preventDefault();
    event.stopPropagation();
    this.ctxMenu.set(null);
  }

  /** Closes the menu and hands back what it was opened on. */
  private takeMenu(): CollectionsContextMenu | null {
    const menu = this.ctxMenu();
    this.ctxMenu.set(null);
    return menu;
  }

  ctxOpen(): void {
    const menu = this.takeMenu();
    if (menu?.req) this.openRequest(menu.req);
  }

  ctxAddRequest(): void {
    const col = this.takeMenu()?.col;
    if (col) this.newRequest(col.id);
  }

  ctxNewSubCollection(): void {
    const col = this.takeMenu()?.col;
    if (!col) return;
    this.openInput('New Sub-collection', 'Sub-collection name', '', (name) =>
      this.collectionService.create(name, col.id).subscribe({
        next: () => this.expand(col.id),
        error: (err: unknown) => console.error('Failed to create sub-collection:', err),
      }),
    );
  }

  ctxRenameCollection(): void {
    const col = this.takeMenu()?.col;
    if (!col) return;
    this.openInput('Rename Collection', 'Name', col.name, (name) => {
      if (name === col.name) return;
      this.collectionService
        .rename(col.id, name)
        .subscribe({ error: (err: unknown) => console.error('Failed to rename collection:', err) });
    });
  }

  ctxExportCollection(): void {
    const col = this.takeMenu()?.col;
    if (col) void this.exportCollection(col);
  }

  ctxDeleteCollection(): void {
    const col = this.takeMenu()?.col;
    if (!col) return;
    this.openConfirm('Delete Collection', `Delete "${col.name}" and all its requests? This cannot be undone.`, () =>
      this.collectionService.delete(col.id).subscribe({ error: (err: unknown) => console.error('Failed to delete collection:', err) }),
    );
  }

  ctxDuplicateRequest(): void {
    const menu = this.takeMenu();
    if (!menu?.req) return;
    // The request editor writes its live state into the active tab before the tabs are read.
    this.tabsService.flushCurrentTab$.next();
    const source = menu.req;
    const tab = this.tabsService.tabs().find((t) => t.requestId === source.id);
    const now = new Date().toISOString();
    const copy = tab ? this.copyFromTab(tab, now) : { ...this.copyOfRequest(source), createdAt: now, updatedAt: now };
    const col = menu.col;
    if (col) {
      this.collectionService
        .addRequestToCollection(col.id, { ...copy, collectionId: col.id })
        .subscribe({ error: (err: unknown) => console.error('Failed to duplicate request:', err) });
      return;
    }
    const { collectionId: _collectionId, ...loose } = copy;
    this.requestService.save({ ...loose, id: '' }).subscribe({
      next: () => this.collectionService.load().subscribe(),
      error: (err: unknown) => console.error('Failed to duplicate request:', err),
    });
  }

  private copyFromTab(tab: TabState, now: string): SavedRequest {
    const stored = serializeBodyForSave({
      bodyType: tab.bodyType,
      body: tab.body,
      formDataEntries: tab.formDataEntries ?? [],
      urlencodedPairs: tab.urlencodedPairs ?? [],
      binaryFile: null,
      binaryFileName: tab.binaryFileName ?? '',
    });
    return {
      id: uuidv4(),
      name: `Copy of ${tab.name}`,
      method: tab.method,
      url: tab.url,
      headers: copyRows(tab.headers),
      queryParams: copyRows(tab.queryParams),
      body: stored.body,
      bodyType: stored.bodyType,
      auth: { ...tab.auth },
      inheritHeaders: tab.inheritHeaders ?? false,
      inheritQueryParams: tab.inheritQueryParams ?? false,
      inheritAuth: tab.inheritAuth ?? false,
      skippedCollectionIds: [...(tab.skippedCollectionIds ?? [])],
      createdAt: now,
      updatedAt: now,
    };
  }

  private copyOfRequest(source: SavedRequest): SavedRequest {
    return {
      ...source,
      id: uuidv4(),
      name: `Copy of ${source.name}`,
      headers: copyRows(source.headers),
      queryParams: copyRows(source.queryParams),
      auth: { ...source.auth },
      skippedCollectionIds: [...(source.skippedCollectionIds ?? [])],
    };
  }

  ctxRenameRequest(): void {
    const menu = this.takeMenu();
    const req = menu?.req;
    if (!req) return;
    this.openInput('Rename Request', 'Name', req.name, (name) => {
      if (name === req.name) return;
      const call = menu.col ? this.collectionService.renameRequest(req, name) : this.collectionService.renameLooseRequest(req, name);
      call.subscribe({
        next: () => {
          const tab = this.firstTabOf(req.id);
          if (tab) this.tabsService.renameTab(tab.id, name, true);
        },
        error: (err: unknown) => console.error('Failed to rename request:', err),
      });
    });
  }

  ctxMoveRequest(): void {
    const req = this.takeMenu()?.req;
    if (req) this.moveDialog.set({ req, selectedCollectionId: req.collectionId || null });
  }

  ctxDeleteRequest(): void {
    const menu = this.takeMenu();
    const req = menu?.req;
    if (!req) return;
    this.openConfirm('Delete Request', `Delete "${req.name}"? This cannot be undone.`, () => {
      const call = menu.col ? this.collectionService.deleteRequest(menu.col.id, req.id) : this.collectionService.deleteLooseRequest(req.id);
      call.subscribe({ error: (err: unknown) => console.error('Failed to delete request:', err) });
    });
  }

  // ---- actions from the header and the rows ----

  newCollection(): void {
    this.openInput('New Collection', 'Collection name', '', (name) =>
      this.collectionService.create(name).subscribe({ error: (err: unknown) => console.error('Failed to create collection:', err) }),
    );
  }

  newRequest(collectionId: string, event?: Event): void {
    event?.stopPropagation();
    this.openInput('New Request', 'Request name', '', (name) => {
      const now = new Date().toISOString();
      const request: SavedRequest = {
        id: uuidv4(),
        name,
        method: 'GET',
        url: '',
        headers: [],
        queryParams: [],
        body: '',
        bodyType: 'none',
        auth: { type: 'none' },
        collectionId,
        inheritHeaders: true,
        inheritQueryParams: true,
        inheritAuth: true,
        skippedCollectionIds: [],
        createdAt: now,
        updatedAt: now,
      };
      this.collectionService.addRequestToCollection(collectionId, request).subscribe({
        next: () => this.expand(collectionId),
        error: (err: unknown) => console.error('Failed to create request:', err),
      });
    });
  }

  // ---- dialogs ----

  openInput(title: string, inputLabel: string, initial: string, onConfirm: (text: string) => void): void {
    this.dialogInputValue = initial;
    this.dialog.set({ type: 'input', title, inputLabel, confirmLabel: 'OK', isDangerous: false, onConfirm });
    setTimeout(() => {
      const field = this.document.querySelector<HTMLInputElement>('.dlg-input');
      field?.focus();
      field?.select();
    }, 30);
  }

  openConfirm(title: string, message: string, onConfirm: (text: string) => void): void {
    this.dialogInputValue = '';
    this.dialog.set({ type: 'confirm', title, message, confirmLabel: 'Delete', isDangerous: true, onConfirm });
  }

  submitDialog(): void {
    const dialog = this.dialog();
    if (!dialog) return;
    const text = this.dialogInputValue.trim();
    if (dialog.type === 'input' && !text) return;
    dialog.onConfirm(text);
    this.closeDialog();
  }

  closeDialog(): void {
    this.dialog.set(null);
  }

  selectMoveTarget(id: string | null): void {
    this.moveDialog.update((d) => (d ? { ...d, selectedCollectionId: id } : d));
  }

  confirmMove(): void {
    const dialog = this.moveDialog();
    this.moveDialog.set(null);
    if (!dialog) return;
    const { req, selectedCollectionId: target } = dialog;
    if (target === (req.collectionId || null)) return;
    this.moveRequest(req, target);
  }

  private moveRequest(req: SavedRequest, targetId: string | null): void {
    this.collectionService.moveRequestToCollection(req, targetId).subscribe({
      next: () => this._afterReqMove(req, targetId),
      error: (err: unknown) => console.error('Failed to move request:', err),
    });
  }

  /** The tab showing the request follows it into its new collection. */
  _afterReqMove(req: SavedRequest, targetId: string | null): void {
    const tab = this.firstTabOf(req.id);
    if (tab) this.tabsService.saveState(tab.id, { collectionId: targetId ?? undefined });
  }

  private firstTabOf(requestId: string): TabState | undefined {
    return this.tabsService.tabs().find((t) => t.requestId === requestId);
  }

  // ---- drag and drop ----

  _resetReqDrag(): void {
    this._dragReqObj = null;
    this._dragReqColId = '';
    this._dragReqIdx = -1;
    this._dragLooseIdx = -1;
    this.isDraggingRequest.set(false);
  }

  private startDrag(event: DragEvent, payload: string): void {
    if (!event.dataTransfer) return;
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', payload);
  }

  private accept(event: DragEvent): void {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
  }

  /** A dragleave into a child of the target is no leave. */
  private leftTarget(event: DragEvent): boolean {
    const target = event.currentTarget as Node | null;
    const to = event.relatedTarget as Node | null;
    return !to || !target || !target.contains(to);
  }

  /**
   * Only top-level collections reorder: sub-collections have no stored order, and a collection
   * write carries no parent, so a drag that involves one is refused.
   */
  private isTopLevelRow(idx: number): boolean {
    const row = this.flatTree()[idx];
    return !!row && !row.col.parentId;
  }

  onColDragStart(event: DragEvent, idx: number): void {
    this._dragColIdx = idx;
    this._resetReqDrag();
    this.startDrag(event, String(idx));
  }

  onReqDragStart(event: DragEvent, req: SavedRequest, colId: string, idx: number): void {
    event.stopPropagation();
    this._dragReqObj = req;
    this._dragReqColId = colId;
    this._dragReqIdx = idx;
    this._dragColIdx = -1;
    this._dragLooseIdx = -1;
    this.isDraggingRequest.set(true);
    this.startDrag(event, `${colId}:${idx}`);
  }

  onLooseReqDragStart(event: DragEvent, req: SavedRequest, idx: number): void {
    this._dragReqObj = req;
    this._dragLooseIdx = idx;
    this._dragColIdx = -1;
    this._dragReqIdx = -1;
    this._dragReqColId = '';
    this.isDraggingRequest.set(true);
    this.startDrag(event, String(idx));
  }

  onColDragOver(event: DragEvent, idx: number): void {
    if (this._dragReqObj) {
      this.accept(event);
      this.dropColIdx.set(idx);
      return;
    }
    if (this._dragColIdx < 0 || !this.isTopLevelRow(this._dragColIdx) || !this.isTopLevelRow(idx)) return;
    this.accept(event);
    this.dropColIdx.set(idx);
  }

  onColDragLeave(event: DragEvent, idx: number): void {
    if (this.leftTarget(event) && this.dropColIdx() === idx) this.dropColIdx.set(-1);
  }

  onColDrop(event: DragEvent, idx: number): void {
    event.preventDefault();
    const target = this.flatTree()[idx]?.col;
    const req = this._dragReqObj;
    if (req) {
      if (target && target.id !== this._dragReqColId) this.moveRequest(req, target.id);
    } else if (this._dragColIdx >= 0 && this._dragColIdx !== idx && this.isTopLevelRow(this._dragColIdx) && this.isTopLevelRow(idx)) {
      const dragged = this.flatTree()[this._dragColIdx].col;
      const top = this.collectionService.collections();
      const from = top.findIndex((c) => c.id === dragged.id);
      const to = top.findIndex((c) => c.id === target!.id);
      if (from >= 0 && to >= 0) this.collectionService.moveCollection(from, to);
    }
    this._dragColIdx = -1;
    this._resetReqDrag();
    this.dropColIdx.set(-1);
    this.dropReqColId.set('');
    this.dropReqIdx.set(-1);
  }

  onReqDragOver(event: DragEvent, colId: string, idx: number): void {
    // During a collection drag the row group underneath takes the event.
    if (!this._dragReqObj) return;
    event.stopPropagation();
    this.accept(event);
    this.dropReqColId.set(colId);
    this.dropReqIdx.set(idx);
    this.dropLooseArea.set(false);
  }

  onReqDragLeave(event: DragEvent, colId: string, idx: number): void {
    if (!this.leftTarget(event) || this.dropReqColId() !== colId || this.dropReqIdx() !== idx) return;
    this.dropReqColId.set('');
    this.dropReqIdx.set(-1);
  }

  onReqDrop(event: DragEvent, col: Collection, target: SavedRequest): void {
    const req = this._dragReqObj;
    if (!req) return;
    event.preventDefault();
    event.stopPropagation();
    if (this._dragReqColId === col.id) {
      // Positions in the full list, so requests a filter hides keep their relative order.
      const full = this.collectionService.allCollectionsFlat().find((c) => c.id === col.id)?.requests ?? [];
      const from = full.findIndex((r) => r.id === req.id);
      const to = full.findIndex((r) => r.id === target.id);
      if (from >= 0 && to >= 0 && from !== to) this.collectionService.moveRequest(col.id, from, to);
    } else {
      this.moveRequest(req, col.id);
    }
    this._resetReqDrag();
    this.dropReqColId.set('');
    this.dropReqIdx.set(-1);
    this.dropColIdx.set(-1);
  }

  onLooseReqDragOver(event: DragEvent, idx: number): void {
    if (!this._dragReqObj) return;
    event.stopPropagation();
    this.accept(event);
    this.dropLooseIdx.set(idx);
    this.dropLooseArea.set(false);
  }

  onLooseReqDragLeave(event: DragEvent, idx: number): void {
    if (this.leftTarget(event) && this.dropLooseIdx() === idx) this.dropLooseIdx.set(-1);
  }

  onLooseReqDrop(event: DragEvent, target: SavedRequest): void {
    const req = this._dragReqObj;
    if (!req) return;
    event.preventDefault();
    event.stopPropagation();
    if (this._dragLooseIdx >= 0) {
      const loose = this.collectionService.looseRequests();
      const from = loose.findIndex((r) => r.id === req.id);
      const to = loose.findIndex((r) => r.id === target.id);
      if (from >= 0 && to >= 0 && from !== to) this.collectionService.moveLooseRequest(from, to);
    } else if (this._dragReqColId) {
      this.moveRequest(req, null);
    }
    this._resetReqDrag();
    this.dropLooseIdx.set(-1);
    this.dropLooseArea.set(false);
  }

  onLooseAreaDragOver(event: DragEvent): void {
    if (!this._dragReqObj) return;
    this.accept(event);
    this.dropLooseArea.set(true);
  }

  onLooseAreaDragLeave(event: DragEvent): void {
    if (this.leftTarget(event)) this.dropLooseArea.set(false);
  }

  onLooseAreaDrop(event: DragEvent): void {
    const req = this._dragReqObj;
    if (!req) return;
    event.preventDefault();
    if (this._dragReqColId) this.moveRequest(req, null);
    this._resetReqDrag();
    this.dropLooseIdx.set(-1);
    this.dropLooseArea.set(false);
  }

  onDragEnd(): void {
    this._dragColIdx = -1;
    this._resetReqDrag();
    this.dropColIdx.set(-1);
    this.dropReqColId.set('');
    this.dropReqIdx.set(-1);
    this.dropLooseIdx.set(-1);
    this.dropLooseArea.set(false);
  }

  // ---- export ----

  serializeCollection(col: Collection): ExportedCollection {
    return serializeCollection(col);
  }

  /** `col` is the row's record: the filtered copy while a filter is on. */
  async exportCollection(col: Collection): Promise<void> {
    await this.downloadJson(collectionDocument(col), exportFileName(col.name));
  }

  async exportAllCollections(): Promise<void> {
    const doc = allCollectionsDocument(this.collectionService.collections(), this.collectionService.looseRequests());
    await this.downloadJson(doc, ALL_COLLECTIONS_FILE_NAME);
  }

  async downloadJson(doc: CollectionExportFile, fileName: string): Promise<void> {
    const text = exportText(doc);
    if (this.bridge) {
      try {
        const path = await this.bridge.invoke<string | null>(SAVE_DIALOG_COMMAND, {
          options: { defaultPath: fileName, filters: [{ name: 'JSON', extensions: ['json'] }] },
        });
        if (path === null || path === undefined) return;
        await this.bridge.invoke(WRITE_TEXT_COMMAND, { path, data: text });
      } catch (err) {
        console.error('Export failed', err);
      }
      return;
    }
    const url = this.win.URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const link = this.document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.style.display = 'none';
    this.document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => this.win.URL.revokeObjectURL(url), 1000);
  }

  // ---- import ----

  triggerImport(): void {
    const input = this.document.createElement('input');
    input.type = 'file';
    input.accept = '.json';
    input.style.display = 'none';
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      input.remove();
      if (file) void this.importFile(file);
    });
    this.document.body.appendChild(input);
    input.click();
  }

  /**
   * One call at a time, depth first, then the loose requests. The first failure stops it and is
   * named with its entry; what was created before it stays.
   */
  async importFile(file: Blob): Promise<void> {
    const tally = newImportTally();
    const run: ImportRun = { tally, at: null, total: 0, show: () => undefined };
    run.show = () => this.importStatus.set({ state: 'running', text: `Importing… ${tally.requests} of ${run.total} requests` });
    this.importStatus.set({ state: 'running', text: 'Importing…' });
    try {
      const doc = parseImportText(await file.text());
      const collections = importedCollectionEntries(doc);
      const loose = importedLooseEntries(doc);
      run.total = countImportRequests(doc);
      run.show();
      for (const [i, entry] of collections.entries())
        await this.importCollectionData(entry, undefined, run, entryLabel('collection', entry, i));
      for (const [i, entry] of loose.entries()) {
        run.at = entryLabel('loose request', entry, i);
        const created = await firstValueFrom(this.requestService.save(importedRequest(entry, null, new Date().toISOString(), tally)));
        this.collectionService.addLooseRequest(created);
        tally.requests++;
        run.show();
      }
      this.importStatus.set({ state: 'done', text: importDoneText(tally) });
    } catch (err) {
      console.error('Import failed', err);
      this.importStatus.set({ state: 'failed', text: importFailedText(run.at, failureReason(err), tally) });
    }
  }

  async importCollectionData(
    entry: Record<string, unknown>,
    parentId: string | undefined,
    run: ImportRun = { tally: newImportTally(), at: null, total: 0, show: () => undefined },
    label = entryLabel('collection', entry, 0),
  ): Promise<void> {
    const { tally } = run;
    run.at = label;
    const created = await firstValueFrom(this.collectionService.create(importedCollectionName(entry), parentId));
    tally.collections++;
    const withSettings = importedSettings(entry, created, tally);
    if (withSettings) await firstValueFrom(this.collectionService.updateCollection(withSettings));
    for (const [i, request] of importedRequestEntries(entry).entries()) {
      run.at = `${entryLabel('request', request, i)} in ${label}`;
      await firstValueFrom(
        this.collectionService.createRequestInCollection(created.id, importedRequest(request, created.id, new Date().toISOString(), tally)),
      );
      tally.requests++;
      run.show();
    }
    run.at = label;
    for (const [i, child] of importedChildEntries(entry).entries()) {
      await this.importCollectionData(child, created.id, run, `${entryLabel('sub-collection', child, i)} in ${label}`);
    }
  }
}
