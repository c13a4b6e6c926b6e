import { ChangeDetectionStrategy, Component, inject, input } from '@angular/core';
import { DialogDirective } from './dialog.directive';

let frames = 0;

/**
 * A dialog box on the shared overlay with its head (title and close button) and foot: the caller
 * projects the body, and the foot's buttons marked `dialogFoot`. The close button dismisses as the
 * backdrop does. The caller's class on the element sizes the box and may set --dialog-head-padding,
 * --dialog-head-border, --dialog-title-size and --dialog-foot-padding.
 */
@Component({
  selector: 'app-dialog-frame',
  changeDetection: ChangeDetectionStrategy.OnPush,
  hostDirectives: [{ directive: DialogDirective, inputs: ['closeOnEscape', 'dim', 'blur', 'fadeIn'], outputs: ['dismissed'] }],
  host: { role: 'dialog', 'aria-modal': 'true', '[attr.aria-labelledby]': 'titleId' },
  templateUrl: './dialog-frame.component.html',
  styleUrl: './dialog-frame.component.css',
})
export class DialogFrameComponent {
  readonly heading = input.required<string>();

  private readonly dialog = inject(DialogDirective);
  protected readonly titleId = `dialog-title-${++frames}`;

  protected close(): void {
    this.dialog.dismissed.emit();
  }
}
