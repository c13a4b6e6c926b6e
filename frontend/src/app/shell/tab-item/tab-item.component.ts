import { ChangeDetectionStrategy, Component, ViewEncapsulation, input, output } from '@angular/core';
import { TabState, methodColor } from '../../core/models';

/** The drag data type of a dragged tab. */
export const TAB_DRAG_TYPE = 'application/x-quillon-tab';

/** One request tab of the title bar's strip. */
@Component({
  selector: 'app-tab-item',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './tab-item.component.html',
  styleUrl: './tab-item.component.css',
  // The strip's rows restyle tabs for wrap mode, so these rules apply page-wide.
  encapsulation: ViewEncapsulation.None,
  host: {
    class: 'req-tab',
    draggable: 'true',
    '[attr.title]': 'title()',
    '[class.req-tab-pinned]': '!!tab().pinned',
    '[class.req-tab-dirty]': 'tab().dirty',
    '[class.active]': 'tab().id === activeId()',
    '[class.dragging]': 'tab().id === dragTabId()',
    '[class.drag-over]': 'tab().id === dragOverTabId()',
    '(click)': 'selected.emit()',
    '(mouseup)': 'onMouseUp($event)',
    '(contextmenu)': 'onContextMenu($event)',
    '(dragstart)': 'onDragStart($event)',
    '(dragover)': 'onDragOver($event)',
    '(dragleave)': 'dragLeft.emit()',
    '(drop)': 'onDrop($event)',
    '(dragend)': 'dragEnded.emit()',
  },
})
export class TabItemComponent {
  readonly tab = input.required<TabState>();
  readonly activeId = input<string | null>(null);
  readonly dragTabId = input<string | null>(null);
  readonly dragOverTabId = input<string | null>(null);

  readonly selected = output<void>();
  readonly middleClick = output<void>();
  readonly tabContextMenu = output<{ x: number; y: number }>();
  // eslint-disable-next-line @angular-eslint/no-output-native -- the name parents bind; this DOM event does not bubble up to the host
  readonly close = output<void>();
  readonly dragStarted = output<void>();
  readonly draggedOver = output<void>();
  readonly dragLeft = output<void>();
  readonly dropped = output<void>();
  readonly dragEnded = output<void>();

  protected readonly methodColor = methodColor;

  protected title(): string {
    const tab = this.tab();
    return tab.dirty ? `${tab.name} (unsaved)` : tab.name;
  }

  protected onMouseUp(event: MouseEvent): void {
    if (event.button !== 1) return;
    event.preventDefault();
    this.middleClick.emit();
  }

  protected onContextMenu(event: MouseEvent): void {
    event.preventDefault();
    event.stopPropagation();
    this.tabContextMenu.emit({ x: event.clientX, y: event.clientY });
  }

  protected onDragStart(event: DragEvent): void {
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = 'move';
      // WebKitGTK ends a drag that carries no data at once. A type of our own, so text
      // fields do not take the tab as text; the drop reads the strip's state, not this.
      event.dataTransfer.setData(TAB_DRAG_TYPE, this.tab().id);
    }
    this.dragStarted.emit();
  }

  protected onDragOver(event: DragEvent): void {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
    this.draggedOver.emit();
  }

  protected onDrop(event: DragEvent): void {
    event.preventDefault();
    this.dropped.emit();
  }

  protected onClose(event: MouseEvent): void {
    event.stopPropagation();
    this.close.emit();
  }
}
