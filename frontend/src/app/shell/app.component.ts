import { ChangeDetectionStrategy, Component, effect, inject, isDevMode, signal, untracked } from '@angular/core';
import { RouterOutlet } from '@angular/router';
import { CollectionService } from '../core/collection.service';
import { EnvironmentService } from '../core/environment.service';
import { GlobalVariablesService } from '../core/global-variables.service';
import { LayoutStorage } from '../core/layout-storage.service';
import { SidebarView } from '../core/models';
import { RequestLoader } from '../core/request-loader.service';
import { TabsService } from '../core/tabs.service';
import { SHELL_BRIDGE } from '../core/tokens';
import { WorkspaceService } from '../core/workspace.service';
import { SHOW_MAIN_WINDOW } from '../core/host-commands';
import { DesktopWindow, currentDesktopWindow, onBackendRestarted } from './desktop-window';
import { clampSidebarWidth, shellLayoutFrom } from './shell-layout';
import { ConsolePanelComponent } from '../response/console-panel/console-panel.component';
import { DragMove, DragResizeDirective } from '../shared/drag-resize/drag-resize.directive';
import { StatusBarComponent } from './status-bar/status-bar.component';
import { TabStripComponent } from './tab-strip/tab-strip.component';
import { CollectionsComponent } from '../workspace/collections/collections.component';
import { CollectionEditorComponent } from '../workspace/collection-editor/collection-editor.component';
import { EnvironmentEditorComponent } from '../workspace/environment-editor/environment-editor.component';
import { EnvironmentsPanelComponent } from '../workspace/environments-panel/environments-panel.component';
import { GlobalVariablesEditorComponent } from '../workspace/global-variables-editor/global-variables-editor.component';
import { GlobalsPanelComponent } from '../workspace/globals-panel/globals-panel.component';
import { SettingsDialogComponent } from '../settings/settings-dialog/settings-dialog.component';
import { UpdateBannerComponent } from '../settings/update-banner/update-banner.component';
import { UpdateOffer, UpdateService } from '../settings/update.service';

/** The whole frame of the application: title bar, rail, sidebar, main area, status bar and overlays. */
@Component({
  selector: 'app-root',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    RouterOutlet,
    TabStripComponent,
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
  },
})
export class AppComponent {
  protected readonly tabsService = inject(TabsService);
  protected readonly collectionService = inject(CollectionService);
  protected readonly workspace = inject(WorkspaceService);
  protected readonly requestLoader = inject(RequestLoader);
  private readonly layout = inject(LayoutStorage);
  private readonly bridge = inject(SHELL_BRIDGE);
  private readonly updates = inject(UpdateService);
  private readonly envService = inject(EnvironmentService);
  private readonly globalVarsService = inject(GlobalVariablesService);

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

  constructor() {
    const stored = shellLayoutFrom(this.layout.read());
    this.sidebarOpen.set(stored.sidebarOpen);
    this.sidebarWidth.set(stored.sidebarWidth);

    this.isDesktop = this.bridge !== null && this.bridge !== undefined;
    if (this.isDesktop) {
      void this.initDesktopWindow();
      // A service started again may have missed calls the page made meanwhile.
      onBackendRestarted(this.bridge!, () => this.reloadVariables()).catch((err) =>
        console.error('Cannot follow restarts of the service:', err),
      );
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

  private reloadVariables(): void {
    this.envService.loadUntilAnswered().subscribe();
    this.globalVarsService.loadUntilAnswered().subscribe();
  }

  protected checkForUpdates(): void {
    void this.updates.checkForUpdates();
  }

  protected installUpdate(): void {
    void this.updates.installUpdate();
  }

  protected onUpdateFound(offer: UpdateOffer | null): void {
    this.updates.offerFound(offer);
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
}
