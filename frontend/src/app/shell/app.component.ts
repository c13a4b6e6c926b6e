import { NgTemplateOutlet } from '@angular/common';
import { Component, computed, effect, inject, isDevMode, signal, untracked } from '@angular/core';
import { RouterOutlet } from '@angular/router';
import { CollectionService } from '../core/collection.service';
import { LayoutStorage } from '../core/layout-storage.service';
import { SidebarView, TabState, methodColor } from '../core/models';
import { RequestLoader } from '../core/request-loader.service';
import { SettingsService } from '../core/settings.service';
import { TabsService } from '../core/tabs.service';
import { SHELL_BRIDGE } from '../core/tokens';
import { WorkspaceService } from '../core/workspace.service';
import { DesktopWindow, SHOW_MAIN_WINDOW, currentDesktopWindow } from './desktop-window';
import { clampSidebarWidth, shellLayoutFrom } from './shell-layout';
import { ConsolePanelComponent } from '../response/console-panel/console-panel.component';
import { DragMove, DragResizeDirective } from '../shared/drag-resize/drag-resize.directive';
import { StatusBarComponent } from './status-bar/status-bar.component';
import { OverflowPosition, TabBarActionsComponent } from './tab-bar-actions/tab-bar-actions.component';
import { closeAllMessage, closeOthersMessage, closeSomeMessage, closeTabMessage, countUnsaved, isUnsavedTab } from './tab-close';
import { TabItemComponent } from './tab-item/tab-item.component';
import { CollectionsComponent } from '../workspace/collections/collections.component';
import { CollectionEditorComponent } from '../workspace/collection-editor/collection-editor.component';
import { EnvironmentEditorComponent } from '../workspace/environment-editor/environment-editor.component';
import { EnvironmentsPanelComponent } from '../workspace/environments-panel/environments-panel.component';
import { GlobalVariablesEditorComponent } from '../workspace/global-variables-editor/global-variables-editor.component';
import { GlobalsPanelComponent } from '../workspace/globals-panel/globals-panel.component';
import { SettingsDialogComponent } from '../settings/settings-dialog/settings-dialog.component';
import { UpdateBannerComponent } from '../settings/update-banner/update-banner.component';
import { UpdateOffer, UpdateService } from '../settings/update.service';

export interface TabContextMenu {
  x: number;
  y: number;
  tabId: string;
}

export interface CloseConfirmation {
  message: string;
  action: () => void;
}

/** The whole frame of the application: title bar, rail, sidebar, main area, status bar and overlays. */
@Component({
  selector: 'app-root',
  imports: [
    NgTemplateOutlet,
    RouterOutlet,
    TabItemComponent,
    TabBarActionsComponent,
    StatusBarComponent,
    ConsolePanelComponent,
    DragResizeDirective,
    CollectionsComponent,
    CollectionEditorComponent,
    EnvironmentsPanelComponent,
    EnvironmentEditorComponent,
    GlobalVariablesEditorComponent,
    GlobalsPanelComponent,
    SettingsDialogComponent,
    UpdateBannerComponent,
  ],
  templateUrl: './app.component.html',
  styleUrl: './app.component.css',
  host: {
    '(document:keydown)': 'onKeydown($event)',
    '(window:resize)': 'onWindowResize()',
  },
})
export class AppComponent {
  protected readonly tabsService = inject(TabsService);
  protected readonly collectionService = inject(CollectionService);
  protected readonly workspace = inject(WorkspaceService);
  protected readonly requestLoader = inject(RequestLoader);
  protected readonly settingsService = inject(SettingsService);
  private readonly layout = inject(LayoutStorage);
  private readonly bridge = inject(SHELL_BRIDGE);
  private readonly updates = inject(UpdateService);

  protected readonly methodColor = methodColor;

  // Sidebar and main area.
  protected readonly sidebarOpen = signal(true);
  protected readonly sidebarWidth = signal(256);
  protected readonly isResizing = signal(false);
  protected readonly consoleOpen = signal(false);
  protected readonly settingsOpen = signal(false);

  // Update flow.
  protected readonly pendingUpdate = this.updates.pendingUpdate;
  protected readonly updateInstalling = this.updates.updateInstalling;
  protected readonly updateError = this.updates.updateError;
  protected readonly updateInstalled = this.updates.updateInstalled;
  private _resizeStartWidth = 0;

  // Window frame.
  protected readonly isDesktop: boolean;
  protected desktopWindow: DesktopWindow | null = null;
  protected readonly isMaximized = signal(false);
  protected readonly windowReady = signal(false);
  private revealed = false;

  // Tab strip.
  protected readonly pinnedTabs = computed(() => this.tabsService.tabs().filter((t) => t.pinned));
  protected readonly unpinnedTabs = computed(() => this.tabsService.tabs().filter((t) => !t.pinned));
  /** Pinned tabs first, as the one-row strip draws them. */
  protected readonly stripTabs = computed(() => [...this.pinnedTabs(), ...this.unpinnedTabs()]);
  protected readonly hasPinnedTabs = computed(() => this.pinnedTabs().length > 0);
  protected readonly hasUnpinnedTabs = computed(() => this.unpinnedTabs().length > 0);
  protected readonly pinnedTabsRow = computed(() => !!this.settingsService.settings().pinnedTabsRow);
  protected readonly tabWrap = computed(() => this.settingsService.settings().tabScrollMode === 'wrap');
  protected readonly tabBarCollapsed = signal(false);
  protected readonly tabsOverflow = signal(false);
  protected readonly overflowOpen = signal(false);
  protected readonly overflowPanelPos = signal<OverflowPosition>({ top: '0px', right: '0px' });
  protected readonly tabCtxMenu = signal<TabContextMenu | null>(null);
  protected readonly renameModal = signal<{ tabId: string } | null>(null);
  protected readonly renameValue = signal('');
  protected readonly dragTabId = signal<string | null>(null);
  protected readonly dragOverTabId = signal<string | null>(null);
  protected readonly confirmClose = signal<CloseConfirmation | null>(null);

  protected readonly tabCtxTabIdx = computed(() => {
    const menu = this.tabCtxMenu();
    return menu ? this.tabsService.tabs().findIndex((t) => t.id === menu.tabId) : -1;
  });
  protected readonly tabCtxTabIsPinned = computed(() => {
    const menu = this.tabCtxMenu();
    return !!menu && !!this.tabsService.tabs().find((t) => t.id === menu.tabId)?.pinned;
  });

  constructor() {
    const stored = shellLayoutFrom(this.layout.read());
    this.sidebarOpen.set(stored.sidebarOpen);
    this.sidebarWidth.set(stored.sidebarWidth);

    this.isDesktop = this.bridge !== null && this.bridge !== undefined;
    if (this.isDesktop) {
      void this.initDesktopWindow();
      effect(() => {
        if (this.collectionService.ready() && this.windowReady()) untracked(() => this.revealMainWindow());
      });
    }

    this.requestLoader.request$.subscribe((request) => {
      if (!request || this.tabsService.tabs().length > 0) return;
      this.tabsService.newTab();
      // The new tab brings the request editor into being; it takes the request on the next turn.
      setTimeout(() => this.requestLoader.loadRequest(request), 0);
    });

    effect(() => {
      this.tabsService.tabs();
      this.pinnedTabsRow();
      this.tabWrap();
      queueMicrotask(() => this._checkOverflow());
    });
    effect(() => {
      this.tabsService.activeId();
      setTimeout(() => this._scrollActiveTabIntoView(), 0);
    });

    let lastActiveId = this.tabsService.activeId();
    effect(() => {
      const id = this.tabsService.activeId();
      if (id === lastActiveId) return;
      lastActiveId = id;
      untracked(() => this.workspace.showRequests());
    });
  }

  // ---- Layout, sidebar and main area ----

  private saveLayout(): void {
    this.layout.update({ sidebarOpen: this.sidebarOpen(), sidebarWidth: this.sidebarWidth() });
  }

  protected toggleView(view: SidebarView): void {
    if (this.sidebarOpen() && this.workspace.view() === view) {
      this.sidebarOpen.set(false);
    } else {
      this.workspace.show(view);
      this.sidebarOpen.set(true);
    }
    this.saveLayout();
  }

  protected showView(view: SidebarView): void {
    this.workspace.show(view);
    this.sidebarOpen.set(true);
    this.saveLayout();
  }

  protected startResize(): void {
    this._resizeStartWidth = this.sidebarWidth();
    this.isResizing.set(true);
  }

  protected onResize(move: DragMove): void {
    this.sidebarWidth.set(clampSidebarWidth(this._resizeStartWidth + move.dx));
  }

  protected endResize(): void {
    this.isResizing.set(false);
    this.saveLayout();
  }

  protected selectTab(id: string): void {
    this.tabsService.switchTab(id);
    this.workspace.showRequests();
  }

  // ---- Window frame ----

  private async initDesktopWindow(): Promise<void> {
    try {
      const win = currentDesktopWindow(this.bridge!);
      this.desktopWindow = win;
      this.isMaximized.set(await win.isMaximized());
      await win.onResized(() => {
        win.isMaximized().then(
          (maximized) => this.isMaximized.set(maximized),
          () => undefined,
        );
      });
    } catch (err) {
      console.error('Window set-up failed:', err);
    }
    this.windowReady.set(true);
    if (!isDevMode()) this.checkForUpdates();
  }

  protected checkForUpdates(): void {
    void this.updates.checkForUpdates();
  }

  protected installUpdate(): void {
    void this.updates.installUpdate();
  }

  protected onUpdateFound(offer: UpdateOffer | null): void {
    this.pendingUpdate.set(offer);
  }

  private revealMainWindow(): void {
    if (this.revealed || !this.bridge) return;
    this.revealed = true;
    this.bridge.invoke(SHOW_MAIN_WINDOW).catch((err) => console.error('Failed to reveal main window', err));
  }

  protected minimizeWindow(): void {
    this.desktopWindow?.minimize().catch(() => undefined);
  }

  /** Asks afresh: the signal may lag behind the window. */
  protected maximizeWindow(): void {
    const win = this.desktopWindow;
    if (!win) return;
    win
      .isMaximized()
      .then((maximized) => (maximized ? win.unmaximize() : win.maximize()))
      .catch(() => undefined);
  }

  protected closeWindow(): void {
    this.desktopWindow?.close().catch(() => undefined);
  }

  protected onKeydown(event: KeyboardEvent): void {
    if (event.key === 'Escape') {
      this.tabCtxMenu.set(null);
      return;
    }
    if (!event.ctrlKey) return;
    switch (event.key) {
      case 't':
        event.preventDefault();
        this.tabsService.newTab();
        return;
      case 'd': {
        const tag = ((event.target as Element | null)?.tagName ?? '').toLowerCase();
        if (tag === 'input' || tag === 'textarea') return;
        event.preventDefault();
        this.tabsService.duplicateTab(this.tabsService.activeId());
        return;
      }
      case 'b':
        event.preventDefault();
        this.sidebarOpen.update((open) => !open);
        this.saveLayout();
        return;
      case '`':
        event.preventDefault();
        this.consoleOpen.update((open) => !open);
        return;
    }
  }

  // ---- Tab strip: scrolling and overflow ----

  protected onWindowResize(): void {
    this._checkOverflow();
  }

  protected onTabScrollWheel(event: WheelEvent): void {
    if (event.deltaY === 0) return;
    event.preventDefault();
    (event.currentTarget as HTMLElement).scrollLeft += event.deltaY;
  }

  protected onTabScrollMiddleDown(event: MouseEvent): void {
    // Keeps the web view's auto-scroll from starting.
    if (event.button === 1) event.preventDefault();
  }

  protected onMainWheel(event: WheelEvent): void {
    if (!this.tabWrap()) return;
    if (event.deltaY < 0) this.tabBarCollapsed.set(true);
    else if (event.deltaY > 0) this.tabBarCollapsed.set(false);
  }

  private _checkOverflow(): void {
    const containers = Array.from(document.querySelectorAll<HTMLElement>('.req-tabs-scroll'));
    this.tabsOverflow.set(containers.some((c) => c.scrollWidth - c.clientWidth > 2));
  }

  private _scrollActiveTabIntoView(): void {
    const tab = document.querySelector<HTMLElement>('.req-tab.active');
    const container = tab?.closest<HTMLElement>('.req-tabs-scroll');
    if (!tab || !container) return;
    const left = tab.getBoundingClientRect().left - container.getBoundingClientRect().left + container.scrollLeft;
    const right = left + tab.offsetWidth;
    if (left < container.scrollLeft) container.scrollLeft = left;
    else if (right > container.scrollLeft + container.clientWidth) container.scrollLeft = right - container.clientWidth;
    this._checkOverflow();
  }

  protected openOverflowMenu(pos: OverflowPosition): void {
    this.overflowPanelPos.set(pos);
    this.overflowOpen.update((open) => !open);
  }

  protected overflowSelectTab(id: string): void {
    this.selectTab(id);
    this.overflowOpen.set(false);
    setTimeout(() => this._scrollActiveTabIntoView(), 0);
  }

  // ---- Tab strip: context menu, rename, drag and drop ----

  protected onTabCtxFromItem(pos: { x: number; y: number }, tabId: string): void {
    this.tabCtxMenu.set({
      x: Math.min(pos.x, window.innerWidth - 220),
      y: Math.min(pos.y, window.innerHeight - 340),
      tabId,
    });
  }

  protected togglePin(): void {
    const menu = this.tabCtxMenu();
    if (!menu) return;
    this.tabsService.pinTab(menu.tabId, !this.tabCtxTabIsPinned());
    this.tabCtxMenu.set(null);
  }

  protected duplicateFromMenu(): void {
    const menu = this.tabCtxMenu();
    if (!menu) return;
    this.tabsService.duplicateTab(menu.tabId);
    this.tabCtxMenu.set(null);
  }

  protected startRename(tabId: string): void {
    const tab = this.findTab(tabId);
    if (!tab) return;
    this.renameValue.set(tab.name);
    this.renameModal.set({ tabId });
    this.tabCtxMenu.set(null);
    setTimeout(() => document.querySelector<HTMLInputElement>('.rename-input')?.focus(), 50);
  }

  protected confirmRename(): void {
    const modal = this.renameModal();
    const name = this.renameValue().trim();
    if (!modal || !name) return;
    this.tabsService.renameTab(modal.tabId, name);
    this.renameModal.set(null);
  }

  protected cancelRename(): void {
    this.renameModal.set(null);
  }

  protected onTabDragStarted(tabId: string): void {
    this.dragTabId.set(tabId);
  }

  protected onTabDraggedOver(tabId: string): void {
    const dragged = this.dragTabId();
    if (dragged && dragged !== tabId) this.dragOverTabId.set(tabId);
  }

  protected onTabDragLeft(tabId: string): void {
    if (this.dragOverTabId() === tabId) this.dragOverTabId.set(null);
  }

  protected onTabDropped(tabId: string): void {
    const dragged = this.dragTabId();
    if (dragged && dragged !== tabId) this.tabsService.moveTab(dragged, tabId);
    this.onTabDragEnded();
  }

  protected onTabDragEnded(): void {
    this.dragTabId.set(null);
    this.dragOverTabId.set(null);
  }

  // ---- Tab strip: closing, with the unsaved-changes confirmation ----

  protected tryCloseTab(tabId: string): void {
    this.tabCtxMenu.set(null);
    const tab = this.findTab(tabId);
    const counted = tab && isUnsavedTab(tab) ? 1 : 0;
    this.closeOrAsk(
      counted,
      () => closeTabMessage(tab?.name ?? ''),
      () => this.tabsService.closeTab(tabId),
    );
  }

  protected tryCloseAllTabs(): void {
    this.tabCtxMenu.set(null);
    const n = countUnsaved(this.tabsService.tabs());
    this.closeOrAsk(
      n,
      () => closeAllMessage(n),
      () => this.tabsService.closeAllTabs(),
    );
  }

  protected tryCloseOtherTabs(tabId: string): void {
    this.tabCtxMenu.set(null);
    const tabs = this.tabsService.tabs();
    const others = tabs.some((t) => t.id === tabId) ? tabs.filter((t) => t.id !== tabId) : [];
    const n = countUnsaved(others);
    this.closeOrAsk(
      n,
      () => closeOthersMessage(n),
      () => this.tabsService.closeOtherTabs(tabId),
    );
  }

  protected tryCloseAllButPinnedTabs(): void {
    this.tabCtxMenu.set(null);
    const n = countUnsaved(this.unpinnedTabs());
    this.closeOrAsk(
      n,
      () => closeSomeMessage(n),
      () => this.tabsService.closeAllUnpinnedTabs(),
    );
  }

  protected tryCloseTabsToRight(tabId: string): void {
    this.tabCtxMenu.set(null);
    const tabs = this.tabsService.tabs();
    const idx = tabs.findIndex((t) => t.id === tabId);
    const n = idx < 0 ? 0 : countUnsaved(tabs.slice(idx + 1));
    this.closeOrAsk(
      n,
      () => closeSomeMessage(n),
      () => this.tabsService.closeTabsToRight(tabId),
    );
  }

  protected tryCloseTabsToLeft(tabId: string): void {
    this.tabCtxMenu.set(null);
    const tabs = this.tabsService.tabs();
    const idx = tabs.findIndex((t) => t.id === tabId);
    const n = idx < 0 ? 0 : countUnsaved(tabs.slice(0, idx));
    this.closeOrAsk(
      n,
      () => closeSomeMessage(n),
      () => this.tabsService.closeTabsToLeft(tabId),
    );
  }

  private closeOrAsk(counted: number, message: () => string, action: () => void): void {
    if (!this.settingsService.settings().alwaysAskBeforeClosingUnsavedTabs || counted === 0) {
      action();
      return;
    }
    this.askClose(message(), action);
  }

  private askClose(message: string, action: () => void): void {
    this.confirmClose.set({ message, action });
  }

  protected cancelConfirmClose(): void {
    this.confirmClose.set(null);
  }

  protected confirmCloseAction(): void {
    const confirm = this.confirmClose();
    if (!confirm) return;
    confirm.action();
    this.confirmClose.set(null);
  }

  private findTab(id: string): TabState | undefined {
    return this.tabsService.tabs().find((t) => t.id === id);
  }
}
