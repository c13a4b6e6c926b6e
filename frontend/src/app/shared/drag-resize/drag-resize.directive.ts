import { DOCUMENT } from '@angular/common';
import { DestroyRef, Directive, inject, output } from '@angular/core';

/** The pointer's travel since the drag started, and where it is now. */
export interface DragMove {
  readonly dx: number;
  readonly dy: number;
  readonly clientX: number;
  readonly clientY: number;
}

/**
 * A drag handle: a press starts a drag, and only then does the document get move and release
 * listeners, so mouse moves outside a drag cost nothing.
 */
@Directive({
  selector: '[appDragResize]',
  host: { '(mousedown)': 'start($event)' },
})
export class DragResizeDirective {
  private readonly doc = inject(DOCUMENT);

  readonly dragStart = output<MouseEvent>();
  readonly dragMove = output<DragMove>();
  readonly dragEnd = output<void>();

  private startX = 0;
  private startY = 0;
  private dragging = false;

  private readonly onMove = (event: MouseEvent) =>
    this.dragMove.emit({
      dx: event.clientX - this.startX,
      dy: event.clientY - this.startY,
      clientX: event.clientX,
      clientY: event.clientY,
    });
  private readonly onUp = () => this.stop(true);

  constructor() {
    inject(DestroyRef).onDestroy(() => this.stop(false));
  }

  protected start(event: MouseEvent): void {
    event.preventDefault();
    this.stop(true);
    this.startX = event.clientX;
    this.startY = event.clientY;
    this.dragging = true;
    this.doc.addEventListener('mousemove', this.onMove);
    this.doc.addEventListener('mouseup', this.onUp);
    this.dragStart.emit(event);
  }

  private stop(notify: boolean): void {
    this.doc.removeEventListener('mousemove', this.onMove);
    this.doc.removeEventListener('mouseup', this.onUp);
    if (!this.dragging) return;
    this.dragging = false;
    if (notify) this.dragEnd.emit();
  }
}
