import { DOCUMENT, NgTemplateOutlet } from '@angular/common';
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  NgZone,
  OnInit,
  afterNextRender,
  computed,
  inject,
  signal,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { CollectionService } from '../../core/collection.service';
import { EnvironmentService } from '../../core/environment.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { Collection, SavedRequest, TabState, methodColor } from '../../core/models';
import { RequestLoader } from '../../core/request-loader.service';
import { RequestService } from '../../core/request.service';
import { TabsService } from '../../core/tabs.service';
import { LOCAL_STORAGE, WINDOW } from '../../core/tokens';
import { DialogFrameComponent } from '../../shared/overlay/dialog-frame.component';
import { MenuDirective } from '../../shared/overlay/menu.directive';
import { ScrollWindow } from '../../shared/virtual-rows/virtual-rows';
import { CollectionDrag } from './collection-drag';
import { CollectionFileService } from './collection-file.service';
import { TreeRow, filterCollectionTree, filterRequests, flatTree, normalizeQuery, readOpenGroups } from './collection-filter';
import { ROW_PX, drawnSegments, draggedRow, sidebarRows } from './collection-rows';
import { copyFromTab, copyOfRequest, newCollectionRequest } from './request-copy';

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

const MENU_WIDTH = 172;
const REQUEST_MENU_HEIGHT = 165;
const COLLECTION_MENU_HEIGHT = 230;

/** The sidebar panel of saved collections and requests. */
@Component({
  selector: 'app-collections',
  imports: [FormsModule, MenuDirective, DialogFrameComponent, NgTemplateOutlet],
  templateUrl: './collections.component.html',
  styleUrl: './collections.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
  providers: [CollectionDrag, CollectionFileService],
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
  private readonly win = inject(WINDOW);
  private readonly document = inject(DOCUMENT);
  protected readonly drag = inject(CollectionDrag);
  protected readonly files = inject(CollectionFileService);

  protected readonly methodColor = methodColor;

  private readonly openGroups = signal<Set<string>>(this.readOpenGroups());
  protected readonly searchQuery = signal('');
  protected readonly ctxMenu = signal<CollectionsContextMenu | null>(null);
  protected readonly dialog = signal<CollectionsDialog | null>(null);
  protected dialogInputValue = '';
  protected readonly moveDialog = signal<MoveDialog | null>(null);

  protected readonly filteredLooseRequests = computed(() => filterRequests(this.collectionService.looseRequests(), this.searchQuery()));
  private readonly filteredCollections = computed(() => filterCollectionTree(this.collectionService.collections(), this.searchQuery()));
  protected readonly flatTree = computed<TreeRow[]>(() => {
    const open = this.openGroups();
    return flatTree(this.filteredCollections(), (id) => open.has(id));
  });
  protected readonly allCollectionsFlat = this.collectionService.allCollectionsFlat;
  protected readonly activeRequestId = computed(() => this.tabsService.activeTab()?.requestId ?? '');
  protected readonly dirtyRequestIds = computed(
    () => new Set(this.tabsService.tabs().flatMap((t) => (t.dirty && t.requestId ? [t.requestId] : []))),
  );
  protected readonly queryActive = computed(() => normalizeQuery(this.searchQuery()) !== '');

  // A large workspace has more rows than a page can hold: only those in view are drawn.
  private readonly scrollArea = viewChild.required<ElementRef<HTMLElement>>('scroll');
  private readonly scroll = new ScrollWindow(inject(NgZone), ROW_PX);
  private readonly rows = computed(() => {
    const open = this.openGroups();
    return sidebarRows(this.filteredLooseRequests(), this.flatTree(), (id) => open.has(id));
  });
  private readonly window = computed(() => this.scroll.windowAt(this.rows().tops));
  /** The row of a drag's source, drawn even when scrolled away. */
  private readonly pinned = computed(() => draggedRow(this.rows(), this.drag.dragged()));
  protected readonly segments = computed(() => drawnSegments(this.rows(), this.window(), this.pinned()));
  protected readonly spaceBefore = computed(() => this.rows().tops[this.window().first]);
  protected readonly spaceAfter = computed(() => {
    const { tops } = this.rows();
    return tops[tops.length - 1] - tops[this.window().end];
  });

  constructor() {
    this.drag.init(this.flatTree);
    const destroyRef = inject(DestroyRef);
    afterNextRender(() => destroyRef.onDestroy(this.scroll.attach(this.scrollArea().nativeElement)));
  }

  ngOnInit(): void {
    // Each waits for the service as the collections do: a send must not go out with its
    // placeholders unresolved, nor a save replace lists that never loaded.
    this.collectionService.load().subscribe();
    this.envService.loadUntilAnswered().subscribe();
    this.globalVarsService.loadUntilAnswered().subscribe();
  }

  // ---- expansion ----

  private readOpenGroups(): Set<string> {
    try {
      return readOpenGroups(this.storage?.getItem(OPEN_COLLECTIONS_KEY) ?? null);
    } catch {
      return new Set();
    }
  }

  protected isOpen(id: string): boolean {
    return this.openGroups().has(id);
  }

  protected toggle(id: string): void {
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

  protected openRequest(request: SavedRequest): void {
    this.collectionService.selectedCollectionId.set(null);
    this.requestLoader.loadRequest(request);
  }

  protected openCollectionEditor(id: string, event?: Event): void {
    event?.stopPropagation();
    this.collectionService.selectedCollectionId.set(id);
  }

  // ---- keys and menus ----

  protected onEscape(): void {
    if (this.dialog()) {
      this.closeDialog();
      return;
    }
    if (this.ctxMenu()) this.ctxMenu.set(null);
  }

  protected onRequestContextMenu(event: MouseEvent, req: SavedRequest, col?: Collection): void {
    event.preventDefault();
    event.stopPropagation();
    this.ctxMenu.set({ ...this.menuPosition(event, REQUEST_MENU_HEIGHT), type: 'request', req, col });
  }

  protected onCollectionContextMenu(event: MouseEvent, col: Collection): void {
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

  /** Closes the menu and hands back what it was opened on. */
  private takeMenu(): CollectionsContextMenu | null {
    const menu = this.ctxMenu();
    this.ctxMenu.set(null);
    return menu;
  }

  protected ctxOpen(): void {
    const menu = this.takeMenu();
    if (menu?.req) this.openRequest(menu.req);
  }

  protected ctxAddRequest(): void {
    const col = this.takeMenu()?.col;
    if (col) this.newRequest(col.id);
  }

  protected ctxNewSubCollection(): void {
    const col = this.takeMenu()?.col;
    if (!col) return;
    this.openInput('New Sub-collection', 'Sub-collection name', '', (name) =>
      this.collectionService.create(name, col.id).subscribe({
        next: () => this.expand(col.id),
        error: (err: unknown) => console.error('Failed to create sub-collection:', err),
      }),
    );
  }

  protected ctxRenameCollection(): void {
    const col = this.takeMenu()?.col;
    if (!col) return;
    this.openInput('Rename Collection', 'Name', col.name, (name) => {
      if (name === col.name) return;
      this.collectionService
        .rename(col.id, name)
        .subscribe({ error: (err: unknown) => console.error('Failed to rename collection:', err) });
    });
  }

  protected ctxExportCollection(): void {
    const col = this.takeMenu()?.col;
    if (col) void this.files.exportCollection(col);
  }

  protected ctxDeleteCollection(): void {
    const col = this.takeMenu()?.col;
    if (!col) return;
    this.openConfirm('Delete Collection', `Delete "${col.name}" and all its requests? This cannot be undone.`, () =>
      this.collectionService.delete(col.id).subscribe({ error: (err: unknown) => console.error('Failed to delete collection:', err) }),
    );
  }

  protected ctxDuplicateRequest(): void {
    const menu = this.takeMenu();
    if (!menu?.req) return;
    // The request editor writes its live state into the active tab before the tabs are read.
    this.tabsService.flushCurrentTab$.next();
    const source = menu.req;
    const tab = this.tabsService.tabs().find((t) => t.requestId === source.id);
    const now = new Date().toISOString();
    const copy = tab ? copyFromTab(tab, now) : copyOfRequest(source, now);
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

  protected ctxRenameRequest(): void {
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

  protected ctxMoveRequest(): void {
    const req = this.takeMenu()?.req;
    if (req) this.moveDialog.set({ req, selectedCollectionId: req.collectionId || null });
  }

  protected ctxDeleteRequest(): void {
    const menu = this.takeMenu();
    const req = menu?.req;
    if (!req) return;
    this.openConfirm('Delete Request', `Delete "${req.name}"? This cannot be undone.`, () => {
      const call = menu.col ? this.collectionService.deleteRequest(menu.col.id, req.id) : this.collectionService.deleteLooseRequest(req.id);
      call.subscribe({ error: (err: unknown) => console.error('Failed to delete request:', err) });
    });
  }

  // ---- actions from the header and the rows ----

  protected newCollection(): void {
    this.openInput('New Collection', 'Collection name', '', (name) =>
      this.collectionService.create(name).subscribe({ error: (err: unknown) => console.error('Failed to create collection:', err) }),
    );
  }

  protected newRequest(collectionId: string, event?: Event): void {
    event?.stopPropagation();
    this.openInput('New Request', 'Request name', '', (name) => {
      const request = newCollectionRequest(name, collectionId, new Date().toISOString());
      this.collectionService.addRequestToCollection(collectionId, request).subscribe({
        next: () => this.expand(collectionId),
        error: (err: unknown) => console.error('Failed to create request:', err),
      });
    });
  }

  // ---- dialogs ----

  private openInput(title: string, inputLabel: string, initial: string, onConfirm: (text: string) => void): void {
    this.dialogInputValue = initial;
    this.dialog.set({ type: 'input', title, inputLabel, confirmLabel: 'OK', isDangerous: false, onConfirm });
    setTimeout(() => {
      const field = this.document.querySelector<HTMLInputElement>('.dlg-box .dialog-input');
      field?.focus();
      field?.select();
    }, 30);
  }

  private openConfirm(title: string, message: string, onConfirm: (text: string) => void): void {
    this.dialogInputValue = '';
    this.dialog.set({ type: 'confirm', title, message, confirmLabel: 'Delete', isDangerous: true, onConfirm });
  }

  protected submitDialog(): void {
    const dialog = this.dialog();
    if (!dialog) return;
    const text = this.dialogInputValue.trim();
    if (dialog.type === 'input' && !text) return;
    dialog.onConfirm(text);
    this.closeDialog();
  }

  protected closeDialog(): void {
    this.dialog.set(null);
  }

  protected selectMoveTarget(id: string | null): void {
    this.moveDialog.update((d) => (d ? { ...d, selectedCollectionId: id } : d));
  }

  protected confirmMove(): void {
    const dialog = this.moveDialog();
    this.moveDialog.set(null);
    if (!dialog) return;
    const { req, selectedCollectionId: target } = dialog;
    if (target === (req.collectionId || null)) return;
    this.drag.moveRequest(req, target);
  }

  private firstTabOf(requestId: string): TabState | undefined {
    return this.tabsService.tabs().find((t) => t.requestId === requestId);
  }
}
