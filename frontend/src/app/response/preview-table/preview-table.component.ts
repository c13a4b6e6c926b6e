import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  NgZone,
  computed,
  effect,
  inject,
  input,
  untracked,
  viewChildren,
} from '@angular/core';
import { ScrollWindow } from '../../shared/virtual-rows/virtual-rows';
import { previewCell } from '../body-format';

/** A row's height before one is drawn: 12 px text, 5 px above and below, and a border. */
const ROW_PX = 29;

/**
 * The Preview table of a JSON array. The host is the scrolling view, and only the rows in view
 * are drawn, between two empty rows that hold the place of the others.
 */
@Component({
  selector: 'app-preview-table',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './preview-table.component.html',
  styleUrl: './preview-table.component.css',
})
export class PreviewTableComponent {
  readonly rows = input<unknown[]>([]);
  readonly keys = input<string[]>([]);

  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);
  private readonly scroll = new ScrollWindow(inject(NgZone), ROW_PX);
  private readonly drawn = viewChildren<ElementRef<HTMLElement>>('row');

  private readonly window = computed(() => this.scroll.window(this.rows().length));
  protected readonly shown = computed(() => {
    const { first, end } = this.window();
    const rows = this.rows();
    return Array.from({ length: end - first }, (_, k) => ({ index: first + k, value: rows[first + k] }));
  });
  protected readonly before = computed(() => this.window().first * this.scroll.height());
  protected readonly after = computed(() => (this.rows().length - this.window().end) * this.scroll.height());

  constructor() {
    effect((onCleanup) => onCleanup(untracked(() => this.scroll.attach(this.host.nativeElement))));
    effect(() => {
      const first = this.drawn()[0]?.nativeElement;
      untracked(() => this.scroll.measure(first));
    });
  }

  protected cell(row: unknown, key: string): string {
    return previewCell(row, key);
  }
}
