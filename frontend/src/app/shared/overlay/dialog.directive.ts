import { Directive, OnInit, input, output } from '@angular/core';
import { overlayBackdrop } from './overlay-backdrop';

/**
 * A modal box over a backdrop: put on the box's own element, which keeps its markup and class.
 * A click on the backdrop dismisses it; the caller chooses whether Escape on the document does.
 */
@Directive({
  selector: '[appDialog]',
  host: { class: 'app-dialog', '(document:keydown)': 'onDocumentKeydown($event)' },
})
export class DialogDirective implements OnInit {
  readonly closeOnEscape = input.required<boolean>();
  /** How dark the backdrop is, 0 (clear) to 1. */
  readonly dim = input(0);
  /** A blur of what lies under the backdrop, in px. */
  readonly blur = input(0);
  /** The backdrop fades in. */
  readonly fadeIn = input(false);
  readonly dismissed = output<void>();

  private readonly backdrop = overlayBackdrop({ className: 'app-dialog-backdrop', onClick: () => this.dismissed.emit() });

  ngOnInit(): void {
    const el = this.backdrop.element;
    if (this.dim()) el.style.background = `rgb(0 0 0 / ${this.dim()})`;
    if (this.blur()) el.style.setProperty('backdrop-filter', `blur(${this.blur()}px)`);
    if (this.fadeIn()) el.classList.add('fade-in');
    this.backdrop.attach();
  }

  protected onDocumentKeydown(event: KeyboardEvent): void {
    if (event.key === 'Escape' && this.closeOnEscape()) this.dismissed.emit();
  }
}
