import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { EnvironmentService, envColor } from '../../core/environment.service';
import { Environment } from '../../core/models';
import { countEnabled } from '../../core/variables';
import { countText, freeEnvironmentName } from '../environment-names';

/** The sidebar list of environments: choose one to edit, create one, switch activation. */
@Component({
  selector: 'app-environments-panel',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './environments-panel.component.html',
  styleUrl: './environments-panel.component.css',
})
export class EnvironmentsPanelComponent {
  protected readonly envService = inject(EnvironmentService);
  protected readonly envColor = envColor;
  protected readonly selectedId = computed<string | null>(() => this.envService.selected()?.id ?? null);

  protected enabledCount(env: Environment): number {
    return countEnabled(env.variables);
  }

  protected countLabel(env: Environment): string {
    return countText(env.variables, 'enabled variable');
  }

  select(id: string): void {
    this.envService.editingId.set(id);
  }

  toggleActive(env: Environment): void {
    this.envService
      .setActive(env.isActive ? null : env.id)
      .subscribe({ error: (err: unknown) => console.error('Failed to change the active environment', err) });
  }

  create(): void {
    const name = freeEnvironmentName(this.envService.environments().map((e) => e.name));
    this.envService.create(name).subscribe({
      next: (created) => this.select(created.id),
      error: (err: unknown) => console.error('Failed to create environment', err),
    });
  }
}
