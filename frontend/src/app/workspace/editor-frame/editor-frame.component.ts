import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { SaveButtonComponent } from '../../shared/save-button/save-button.component';

/**
 * The page of a main-area editor: its head (the caller's title marked `frameTitle`, its buttons
 * marked `frameActions` before the Save button and `frameEnd` after it), an optional hint line
 * (nodes projected as `[frameHint]`, after an info icon) and the body, projected.
 */
@Component({
  selector: 'app-editor-frame',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [SaveButtonComponent],
  templateUrl: './editor-frame.component.html',
  styleUrl: './editor-frame.component.css',
})
export class EditorFrameComponent {
  readonly saved = input(false);
  readonly saveDisabled = input(false);
  /** Shows the Ctrl S hint on the Save button; the editor listens for the keys itself. */
  readonly shortcut = input(false);
  /** Fills the Save button green once saved. */
  readonly solid = input(false);
  readonly hint = input(false);
  readonly save = output<void>();
}
