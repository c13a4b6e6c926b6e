import { NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, ElementRef, computed, effect, inject, signal } from '@angular/core';
import { TabState, methodColor } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { TabsService } from '../../core/tabs.service';
import { WINDOW } from '../../core/tokens';
import { WorkspaceService } from '../../core/workspace.service';
import { DialogDirective } from '../../shared/overlay/dialog.directive';
import { MenuDirective } from '../../shared/overlay/menu.directive';
import { OverflowPosition, TabBarActionsComponent } from '../tab-bar-actions/tab-bar-actions.component';
import { closeAllMessage, closeOthersMessage, closeSomeMessage, closeTabMessage, countUnsaved, isUnsavedTab } from '../tab-close';
import { TabItemComponent } from '../tab-item/tab-item.component';

export interface TabContextMenu {
  x: number;
  y: number;
  tabId: string;
}

export interface CloseConfirmation {
  message: string;
  action: () => void;
}

/** The request tabs in the title bar, with their context menu, overflow list, rename box and close confirmation. */
@Component({
  selector: 'app-tab-strip',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgTemplateOutlet, TabItemComponent, TabBarActionsComponent, MenuDirective, DialogDirective],
  templateUrl: './tab-strip.component.html',
  styleUrl: './tab-strip.component.css',
  host: {
    class: 'tb-tabs',
    'data-drag-region': '',
    '(window:resize)': 'onWindowResize()',
  },
})
export class TabStripComponent {
  protected readonly tabsService = inject(TabsService);
  private readonly settingsService = inject(SettingsService);
  private readonly workspace = inject(WorkspaceService);
  private readonly win = inject(WINDOW);
  private readonly host: HTMLElement = inject(ElementRef).nativeElement;

  protected readonly methodColor = methodColor;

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
  }

  protected selectTab(id: string): void {
    this.tabsService.switchTab(id);
    this.workspace.showRequests();
  }

  // ---- Scrolling and overflow ----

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
    const containers = Array.from(this.host.querySelectorAll<HTMLElement>('.req-tabs-scroll'));
    this.tabsOverflow.set(containers.some((c) => c.scrollWidth - c.clientWidth > 2));
  }

  private _scrollActiveTabIntoView(): void {
    const tab = this.host.querySelector<HTMLElement>('.req-tab.active');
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

  // ---- Context menu, rename, drag and drop ----

  protected onTabCtxFromItem(pos: { x: number; y: number }, tabId: string): void {
    this.tabCtxMenu.set({
      x: Math.min(pos.x, this.win.innerWidth - 220),
      y: Math.min(pos.y, this.win.innerHeight - 340),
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
    setTimeout(() => this.host.querySelector<HTMLInputElement>('.rename-input')?.focus(), 50);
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

  // ---- Closing, with the unsaved-changes confirmation ----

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
