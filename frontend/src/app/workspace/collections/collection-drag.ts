import { Injectable, inject, signal } from '@angular/core';
import { CollectionService } from '../../core/collection.service';
import { SavedRequest } from '../../core/models';
import { TabsService } from '../../core/tabs.service';
import { Dragged, DropTarget, dropAction, isTopLevelRow } from './collection-drop';
import { TreeRow } from './collection-filter';

/**
 * Drag and drop of the sidebar tree, provided by the collections panel: the dragged item is held
 * here, the highlights are signals the template reads, and what a drop does is `dropAction`'s.
 * It also makes the stored moves, which the panel's move dialog shares.
 */
@Injectable()
export class CollectionDrag {
  private readonly collectionService = inject(CollectionService);
  private readonly tabsService = inject(TabsService);

  private rows: () => readonly TreeRow[] = () => [];
  private readonly draggedItem = signal<Dragged | null>(null);
  /** What is being dragged: the sidebar keeps its row drawn while it is scrolled away. */
  readonly dragged = this.draggedItem.asReadonly();

  private readonly draggingRequest = signal(false);
  readonly isDraggingRequest = this.draggingRequest.asReadonly();
  readonly dropColIdx = signal(-1);
  readonly dropReqColId = signal('');
  readonly dropReqIdx = signal(-1);
  readonly dropLooseIdx = signal(-1);
  readonly dropLooseArea = signal(false);

  /** The shown rows, which the row indices of the handlers count in. */
  init(rows: () => readonly TreeRow[]): void {
    this.rows = rows;
  }

  /**
   * A stored move into another collection, or out to the loose list (`targetId` null); the first tab
   * showing the request follows it. A failed move changes neither the tree nor the tab.
   */
  moveRequest(request: SavedRequest, targetId: string | null): void {
    this.collectionService.moveRequestToCollection(request, targetId).subscribe({
      next: () => {
        const tab = this.tabsService.tabs().find((t) => t.requestId === request.id);
        if (tab) this.tabsService.saveState(tab.id, { collectionId: targetId ?? undefined });
      },
      error: (err: unknown) => console.error('Failed to move request:', err),
    });
  }

  private get draggedRequest(): SavedRequest | null {
    const dragged = this.draggedItem();
    return dragged && dragged.kind !== 'collection' ? dragged.request : null;
  }

  private begin(event: DragEvent, dragged: Dragged, payload: string): void {
    this.draggedItem.set(dragged);
    this.draggingRequest.set(dragged.kind !== 'collection');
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

  private drop(target: DropTarget): void {
    const dragged = this.draggedItem();
    this.draggedItem.set(null);
    this.draggingRequest.set(false);
    if (!dragged) return;
    const action = dropAction(dragged, target, {
      rows: this.rows(),
      topLevel: this.collectionService.collections(),
      allCollections: this.collectionService.allCollectionsFlat(),
      loose: this.collectionService.looseRequests(),
    });
    switch (action.kind) {
      case 'reorder-collections':
        return this.collectionService.moveCollection(action.from, action.to);
      case 'reorder-requests':
        return this.collectionService.moveRequest(action.collectionId, action.from, action.to);
      case 'reorder-loose':
        return this.collectionService.moveLooseRequest(action.from, action.to);
      case 'move':
        return this.moveRequest(action.request, action.targetId);
    }
  }

  private clearRequestHighlight(): void {
    this.dropReqColId.set('');
    this.dropReqIdx.set(-1);
  }

  private clearLooseHighlight(): void {
    this.dropLooseIdx.set(-1);
    this.dropLooseArea.set(false);
  }

  onColDragStart(event: DragEvent, idx: number): void {
    this.begin(event, { kind: 'collection', row: idx }, String(idx));
  }

  onReqDragStart(event: DragEvent, request: SavedRequest, collectionId: string, idx: number): void {
    event.stopPropagation();
    this.begin(event, { kind: 'request', request, collectionId }, `${collectionId}:${idx}`);
  }

  onLooseReqDragStart(event: DragEvent, request: SavedRequest, idx: number): void {
    this.begin(event, { kind: 'loose', request }, String(idx));
  }

  onColDragOver(event: DragEvent, idx: number): void {
    const dragged = this.draggedItem();
    if (!dragged) return;
    if (dragged.kind === 'collection' && (!isTopLevelRow(this.rows(), dragged.row) || !isTopLevelRow(this.rows(), idx))) return;
    this.accept(event);
    this.dropColIdx.set(idx);
  }

  onColDragLeave(event: DragEvent, idx: number): void {
    if (this.leftTarget(event) && this.dropColIdx() === idx) this.dropColIdx.set(-1);
  }

  onColDrop(event: DragEvent, idx: number): void {
    event.preventDefault();
    this.drop({ kind: 'group', row: idx });
    this.dropColIdx.set(-1);
    this.clearRequestHighlight();
  }

  onReqDragOver(event: DragEvent, collectionId: string, idx: number): void {
    // During a collection drag the row group underneath takes the event.
    if (!this.draggedRequest) return;
    event.stopPropagation();
    this.accept(event);
    this.dropReqColId.set(collectionId);
    this.dropReqIdx.set(idx);
    this.dropLooseArea.set(false);
  }

  onReqDragLeave(event: DragEvent, collectionId: string, idx: number): void {
    if (this.leftTarget(event) && this.dropReqColId() === collectionId && this.dropReqIdx() === idx) this.clearRequestHighlight();
  }

  onReqDrop(event: DragEvent, collectionId: string, request: SavedRequest): void {
    if (!this.draggedRequest) return;
    event.preventDefault();
    event.stopPropagation();
    this.drop({ kind: 'request', collectionId, request });
    this.clearRequestHighlight();
    this.dropColIdx.set(-1);
  }

  onLooseReqDragOver(event: DragEvent, idx: number): void {
    if (!this.draggedRequest) return;
    event.stopPropagation();
    this.accept(event);
    this.dropLooseIdx.set(idx);
    this.dropLooseArea.set(false);
  }

  onLooseReqDragLeave(event: DragEvent, idx: number): void {
    if (this.leftTarget(event) && this.dropLooseIdx() === idx) this.dropLooseIdx.set(-1);
  }

  onLooseReqDrop(event: DragEvent, request: SavedRequest): void {
    if (!this.draggedRequest) return;
    event.preventDefault();
    event.stopPropagation();
    this.drop({ kind: 'loose', request });
    this.clearLooseHighlight();
  }

  onLooseAreaDragOver(event: DragEvent): void {
    if (!this.draggedRequest) return;
    this.accept(event);
    this.dropLooseArea.set(true);
  }

  onLooseAreaDragLeave(event: DragEvent): void {
    if (this.leftTarget(event)) this.dropLooseArea.set(false);
  }

  onLooseAreaDrop(event: DragEvent): void {
    if (!this.draggedRequest) return;
    event.preventDefault();
    this.drop({ kind: 'loose-area' });
    this.clearLooseHighlight();
  }

  /** The source's dragend always ends the drag and clears every highlight. */
  onDragEnd(): void {
    this.draggedItem.set(null);
    this.draggingRequest.set(false);
    this.dropColIdx.set(-1);
    this.clearRequestHighlight();
    this.clearLooseHighlight();
  }
}
