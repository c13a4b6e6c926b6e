import { Injectable, computed, inject, signal } from '@angular/core';
import { CollectionService } from './collection.service';
import { EnvironmentService } from './environment.service';
import { LayoutStorage } from './layout-storage.service';
import { MainContext, SIDEBAR_VIEWS, SidebarView } from './models';

export { SIDEBAR_VIEWS } from './models';

@Injectable({ providedIn: 'root' })
export class WorkspaceService {
  private readonly layout = inject(LayoutStorage);
  private readonly collectionService = inject(CollectionService);
  private readonly envService = inject(EnvironmentService);

  private readonly _view = signal<SidebarView>(this.storedView());
  readonly view = this._view.asReadonly();

  readonly mainContext = computed<MainContext>(() => {
    switch (this._view()) {
      case 'environments':
        return 'environment';
      case 'globals':
        return 'globals';
      default:
        return this.collectionService.selectedCollectionId() ? 'collection' : 'requests';
    }
  });

  /** The view changes on screen even when it cannot be stored. */
  show(view: SidebarView): void {
    this._view.set(view);
    this.layout.update({ sidebarView: view });
  }

  showRequests(): void {
    this.collectionService.selectedCollectionId.set(null);
    this.show('collections');
  }

  showEnvironment(id: string): void {
    this.envService.editingId.set(id);
    this.show('environments');
  }

  private storedView(): SidebarView {
    const view = this.layout.read()?.sidebarView;
    return SIDEBAR_VIEWS.includes(view as SidebarView) ? (view as SidebarView) : 'collections';
  }
}
