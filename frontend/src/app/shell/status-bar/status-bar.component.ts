import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { ConsoleService } from '../../core/console.service';
import { EnvironmentService, envColor } from '../../core/environment.service';
import { Environment } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { TabsStorage } from '../../core/tab-storage.service';
import { countEnabled } from '../../core/variables';
import { WorkspaceService } from '../../core/workspace.service';
import { MenuDirective } from '../../shared/overlay/menu.directive';

export const ANSWERS_NOT_KEPT_NOTICE = 'Some answers were too large to keep across a restart';

/** Variables that take part: enabled and named. */
export function enabledCount(env: Environment): number {
  return countEnabled(env.variables);
}

/** The bar along the bottom of the window. */
@Component({
  selector: 'app-status-bar',
  imports: [MenuDirective],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './status-bar.component.html',
  styleUrl: './status-bar.component.css',
})
export class StatusBarComponent {
  private readonly envService = inject(EnvironmentService);
  private readonly settingsService = inject(SettingsService);
  private readonly consoleService = inject(ConsoleService);
  private readonly workspace = inject(WorkspaceService);
  private readonly tabsStorage = inject(TabsStorage);

  readonly consoleOpen = input(false);
  readonly toggleConsole = output<void>();
  readonly manage = output<void>();

  protected readonly envColor = envColor;
  protected readonly menuOpen = signal(false);
  /** The menu opens upwards from the switcher: its bottom and left edges, in client pixels. */
  protected readonly menuPos = signal({ left: 0, bottom: 0 });
  protected readonly environments = this.envService.environments;
  protected readonly active = this.envService.active;
  protected readonly settings = this.settingsService.settings;
  protected readonly consoleCount = computed(() => this.consoleService.entries().length);
  protected readonly sideBySide = computed(() => this.settings().requestLayout !== 'stacked');
  protected readonly answersNotKeptNotice = ANSWERS_NOT_KEPT_NOTICE;
  private readonly noticeDismissed = signal(false);
  /** Said once a run: from the first write that left answers out until it is dismissed. */
  protected readonly answersNotKept = computed(() => this.tabsStorage.answersGaveWay() && !this.noticeDismissed());

  protected dismissAnswersNotKept(): void {
    this.noticeDismissed.set(true);
  }

  protected variableCount(env: Environment, singular: string, plural: string): string {
    const n = enabledCount(env);
    return `${n}${n === 1 ? singular : plural}`;
  }

  protected toggleMenu(switcher: HTMLElement): void {
    if (!this.menuOpen()) {
      const box = switcher.getBoundingClientRect();
      this.menuPos.set({ left: box.left, bottom: window.innerHeight - box.top + 6 });
    }
    this.menuOpen.update((open) => !open);
  }

  /** Closes the menu at once; the marks follow when the service answers. */
  protected activate(id: string | null): void {
    this.menuOpen.set(false);
    // A failure has already been logged by the HTTP error interceptor.
    this.envService.setActive(id).subscribe({ error: () => undefined });
  }

  protected editActive(): void {
    const env = this.active();
    if (env) this.workspace.showEnvironment(env.id);
  }

  protected onManage(): void {
    this.menuOpen.set(false);
    this.manage.emit();
  }

  protected toggleLayout(): void {
    this.settingsService.patch('requestLayout', this.sideBySide() ? 'stacked' : 'side-by-side');
  }
}
