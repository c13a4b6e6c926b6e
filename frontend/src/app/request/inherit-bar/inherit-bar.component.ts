import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { Collection } from '../../core/models';

export interface InheritedRow {
  key: string;
  value: string;
}

@Component({
  selector: 'app-inherit-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './inherit-bar.component.html',
  styleUrl: './inherit-bar.component.css',
  host: { '[hidden]': 'chain().length === 0' },
})
export class InheritBarComponent {
  readonly chain = input<Collection[]>([]);
  readonly inherit = input<boolean>(true);
  readonly label = input<string>('');
  readonly skippedIds = input<string[]>([]);
  readonly rows = input<InheritedRow[]>([]);

  readonly inheritChange = output<boolean>();
  readonly toggleSkip = output<string>();

  isSkipped(id: string): boolean {
    return (this.skippedIds() ?? []).includes(id);
  }

  protected onSwitch(): void {
    this.inheritChange.emit(!this.inherit());
  }
}
