import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

/**
 * The editors' Save button: "Saved" for a moment after a save, else "Save" with the Ctrl S hint
 * where the editor takes the keys. A `solid` class on the element fills it green once saved; a
 * `small` class makes it the size of a section's head.
 */
@Component({
  selector: 'app-save-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './save-button.component.html',
  styleUrl: './save-button.component.css',
})
export class SaveButtonComponent {
  readonly saved = input(false);
  readonly disabled = input(false);
  /** Shows the Ctrl S hint; the editor listens for the keys itself. */
  readonly shortcut = input(false);
  readonly save = output<void>();
}
