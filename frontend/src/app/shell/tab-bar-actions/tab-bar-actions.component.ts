import { ChangeDetectionStrategy, Component, ViewEncapsulation, inject, input, output } from '@angular/core';
import { WINDOW } from '../../core/tokens';

/** Where the list of all open requests is anchored, as CSS lengths. */
export interface OverflowPosition {
  top: string;
  right: string;
}

/** The buttons at the end of the last tab row. */
@Component({
  selector: 'app-tab-bar-actions',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './tab-bar-actions.component.html',
  styleUrl: './tab-bar-actions.component.css',
  encapsulation: ViewEncapsulation.None,
})
export class TabBarActionsComponent {
  private readonly win = inject(WINDOW);

  readonly showOverflow = input(false);
  readonly newTab = output<void>();
  readonly overflow = output<OverflowPosition>();

  protected onOverflow(button: HTMLElement): void {
    const box = button.getBoundingClientRect();
    this.overflow.emit({ top: `${box.bottom}px`, right: `${this.win.innerWidth - box.right}px` });
  }
}
