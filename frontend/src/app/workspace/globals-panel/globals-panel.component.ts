import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { EnvironmentService, envColor } from '../../core/environment.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { WorkspaceService } from '../../core/workspace.service';
import { countText } from '../environment-names';

/** The sidebar of the "globals" view: the order in which variables win, and where each kind is edited. */
@Component({
  selector: 'app-globals-panel',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './globals-panel.component.html',
  styleUrl: './globals-panel.component.css',
})
export class GlobalsPanelComponent {
  private readonly globalVars = inject(GlobalVariablesService);
  protected readonly envService = inject(EnvironmentService);
  protected readonly workspace = inject(WorkspaceService);
  protected readonly envColor = envColor;

  protected readonly activeCount = computed(() => countText(this.envService.active()?.variables, 'variable'));
  protected readonly globalCount = computed(() => countText(this.globalVars.variables(), 'variable'));
}
