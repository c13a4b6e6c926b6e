import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';

/** The strip below the title bar that offers an update and shows how its install went. */
@Component({
  selector: 'app-update-banner',
  templateUrl: './update-banner.component.html',
  styleUrl: './update-banner.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class UpdateBannerComponent {
  readonly version = input.required<string>();
  readonly installing = input(false);
  readonly error = input<string | null>(null);
  /** The install call returned without the host relaunching the application. */
  readonly installed = input(false);
  readonly install = output<void>();

  protected readonly disabled = computed(() => this.installing() || this.error() !== null || this.installed());
}
