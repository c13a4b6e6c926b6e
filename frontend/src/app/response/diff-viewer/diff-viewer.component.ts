import { ChangeDetectionStrategy, Component, ElementRef, NgZone, computed, effect, inject, input, viewChild } from '@angular/core';
import { ProxyResponse } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { DiffLine, computeLineDiff, exceedsDiffLimit } from '../line-diff';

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
  protected readonly settings = inject(SettingsService).settings;

  protected readonly bothPresent = computed(() => !!this.responseA() && !!this.responseB());

  /** Tested before anything is parsed or split, so oversized bodies cost nothing. */
  protected readonly diffTooLarge = computed(
    () => this.bothPresent() && exceedsDiffLimit(this.responseA()?.body, this.responseB()?.body, this.settings().maxDiffSizeMb),
  );

  private readonly diff = computed(() => {
    const a = this.responseA();
    const b = this.responseB();
    if (!a || !b || this.diffTooLarge()) return { a: [] as DiffLine[], b: [] as DiffLine[] };
    return computeLineDiff(a.body, b.body);
  });

  protected readonly linesA = computed(() => this.diff().a);
  protected readonly linesB = computed(() => this.diff().b);

  private readonly columnA = viewChild<ElementRef<HTMLElement>>('columnA');
  private readonly columnB = viewChild<ElementRef<HTMLElement>>('columnB');
  private _syncing = false;

  constructor() {
    effect((onCleanup) => {
      const a = this.columnA()?.nativeElement;
      const b = this.columnB()?.nativeElement;
      if (!a || !b) return;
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
      onCleanup(detach);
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
