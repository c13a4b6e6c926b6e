import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  NgZone,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
  viewChild,
  viewChildren,
} from '@angular/core';
import { ProxyResponse } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { ScrollWindow } from '../../shared/virtual-rows/virtual-rows';
import { DiffLine, DiffTable, diffLineAt, diffLines, exceedsDiffLimit } from '../line-diff';
import { LineDiffer } from '../line-differ';

/** A line's height before one is drawn: 12 px at a line height of 1.7, and 1 px above and below. */
const LINE_PX = 12 * 1.7 + 2;

interface Row {
  readonly index: number;
  readonly a: DiffLine;
  readonly b: DiffLine;
}

@Component({
  selector: 'app-diff-viewer',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './diff-viewer.component.html',
  styleUrl: './diff-viewer.component.css',
})
export class DiffViewerComponent {
  readonly responseA = input<ProxyResponse | null>(null);
  readonly responseB = input<ProxyResponse | null>(null);

  private readonly zone = inject(NgZone);
  private readonly differ = inject(LineDiffer);
  protected readonly settings = inject(SettingsService).settings;

  protected readonly bothPresent = computed(() => !!this.responseA() && !!this.responseB());

  /** Tested before anything is parsed or split, so oversized bodies cost nothing. */
  protected readonly diffTooLarge = computed(
    () => this.bothPresent() && exceedsDiffLimit(this.responseA()?.body, this.responseB()?.body, this.settings().maxDiffSizeMb),
  );

  /** The diff of the pair shown, made on the diff worker; none until it arrives. */
  private readonly table = signal<DiffTable | null>(null);
  private readonly all = computed(() => {
    const table = this.table();
    return table ? diffLines(table) : { a: [] as DiffLine[], b: [] as DiffLine[] };
  });
  protected readonly linesA = computed(() => this.all().a);
  protected readonly linesB = computed(() => this.all().b);

  /** Both columns scroll together, so one window of rows serves both. */
  protected readonly scroll = new ScrollWindow(this.zone, LINE_PX);
  protected readonly count = computed(() => this.table()?.count ?? 0);
  protected readonly rows = computed<Row[]>(() => {
    const table = this.table();
    if (!table) return [];
    const { first, end } = this.scroll.window(table.count);
    const rows: Row[] = [];
    for (let index = first; index < end; index++) rows.push({ index, a: diffLineAt(table, 'a', index), b: diffLineAt(table, 'b', index) });
    return rows;
  });
  protected readonly offset = computed(() => (this.rows()[0]?.index ?? 0) * this.scroll.height());
  /** The longest line in characters of the monospaced font, so the columns scroll across the whole of it. */
  protected readonly widest = computed(() => `calc(${this.table()?.widest ?? 0}ch + 28px)`);

  private readonly columnA = viewChild<ElementRef<HTMLElement>>('columnA');
  private readonly columnB = viewChild<ElementRef<HTMLElement>>('columnB');
  private readonly drawn = viewChildren<ElementRef<HTMLElement>>('line');
  private _syncing = false;

  constructor() {
    effect(() => {
      const a = this.responseA();
      const b = this.responseB();
      untracked(() => this.table.set(null));
      if (!a || !b || this.diffTooLarge()) return;
      this.differ.diff(a.body ?? '', b.body ?? '').then((table) => {
        if (this.responseA() === a && this.responseB() === b && !this.diffTooLarge()) this.table.set(table);
      });
    });
    effect(() => {
      const first = this.drawn()[0]?.nativeElement;
      untracked(() => this.scroll.measure(first));
    });
    effect((onCleanup) => {
      const a = this.columnA()?.nativeElement;
      const b = this.columnB()?.nativeElement;
      if (!a || !b) return;
      const unwatch = untracked(() => this.scroll.attach(a));
      // Scrolling must not run change detection for every frame.
      const detach = this.zone.runOutsideAngular(() => {
        const fromA = () => this.follow(a, b);
        const fromB = () => this.follow(b, a);
        a.addEventListener('scroll', fromA, { passive: true });
        b.addEventListener('scroll', fromB, { passive: true });
        return () => {
          a.removeEventListener('scroll', fromA);
          b.removeEventListener('scroll', fromB);
        };
      });
      onCleanup(() => {
        unwatch();
        detach();
      });
    });
  }

  computeDiff(side: 'a' | 'b'): DiffLine[] {
    return side === 'a' ? this.linesA() : this.linesB();
  }

  private follow(source: HTMLElement, target: HTMLElement): void {
    if (this._syncing) return;
    this._syncing = true;
    target.scrollTop = source.scrollTop;
    target.scrollLeft = source.scrollLeft;
    // The echoed scroll event of the target arrives before the next frame's callbacks.
    requestAnimationFrame(() => (this._syncing = false));
  }
}
