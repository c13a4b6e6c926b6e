import { Directive, OnInit, input, output } from '@angular/core';
import { overlayBackdrop } from './overlay-backdrop';

/**
 * A menu over a transparent backdrop: put on the menu's own element, which keeps its markup, class
 * and position. A click on the backdrop dismisses it; the caller chooses whether a right click
 * there and Escape on the document do too.
 */
@Directive({
  selector: '[appMenu]',
  host: { class: 'app-menu', '(document:keydown)': 'onDocumentKeydown($event)' },
})
export class MenuDirective implements OnInit {
  /** Escape on the document, with or without modifiers, dismisses; its default action is kept. */
  readonly closeOnEscape = input.required<boolean>();
  /** A right click on the backdrop dismisses, without the browser's own menu. */
  readonly closeOnContextMenu = input.required<boolean>();
  readonly dismissed = output<void>();

  private readonly backdrop = overlayBackdrop({
    className: 'app-menu-backdrop',
    onClick: () => this.dismissed.emit(),
    onContextMenu: (event) => {
      if (!this.closeOnContextMenu()) return;
      event.preventDefault();
      event.stopPropagation();
      this.dismissed.emit();
    },
  });

  ngOnInit(): void {
    this.backdrop.attach();
  }

  protected onDocumentKeydown(event: KeyboardEvent): void {
    if (event.key === 'Escape' && this.closeOnEscape()) this.dismissed.emit();
  }
}
