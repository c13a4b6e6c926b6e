import { ChangeDetectionStrategy, Component, OnDestroy, effect, inject, signal, untracked } from '@angular/core';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { KeyValuePair } from '../../core/models';
import { sameRows } from '../../core/variables';
import { KeyValueEditorComponent } from '../../request/key-value-editor/key-value-editor.component';
import { EditorFrameComponent } from '../editor-frame/editor-frame.component';
import { EDITOR_SAVED_MS, FlashFlag, isCtrlS } from '../flash-flag';

/** The main-area editor of the global variables; unsaved edits live as the service's draft. */
@Component({
  selector: 'app-global-variables-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [EditorFrameComponent, KeyValueEditorComponent],
  templateUrl: './global-variables-editor.component.html',
  styleUrl: './global-variables-editor.component.css',
  host: { '(document:keydown)': 'onKeydown($event)' },
})
export class GlobalVariablesEditorComponent implements OnDestroy {
  private readonly globalVars = inject(GlobalVariablesService);

  readonly variables = signal<KeyValuePair[]>([]);
  readonly dirty = signal(false);
  /** Until the list has loaded, the table shows nothing to edit and nothing can be saved over it. */
  protected readonly loaded = this.globalVars.loaded;
  private readonly savedFlag = new FlashFlag(EDITOR_SAVED_MS);
  readonly saved = this.savedFlag.on;

  constructor() {
    effect(() => {
      const stored = this.globalVars.variables();
      untracked(() => {
        const draft = this.globalVars.draft();
        this.variables.set(draft ?? stored);
        this.dirty.set(draft !== null);
      });
    });
  }

  ngOnDestroy(): void {
    this.savedFlag.dispose();
  }

  onEdit(rows: KeyValuePair[]): void {
    this.variables.set(rows);
    this.dirty.set(true);
    this.globalVars.draft.set(rows);
  }

  save(): void {
    if (!this.dirty() || !this.loaded()) return;
    const sent = this.variables();
    this.globalVars.save(sent).subscribe({
      next: () => {
        // Edits typed while the call ran stay a draft.
        const draft = this.globalVars.draft();
        if (draft !== null && !sameRows(draft, sent)) return;
        this.globalVars.draft.set(null);
        this.dirty.set(false);
        this.savedFlag.raise();
      },
      error: (err: unknown) => console.error('Failed to save global variables', err),
    });
  }

  onKeydown(event: KeyboardEvent): void {
    if (!isCtrlS(event)) return;
    event.preventDefault();
    this.save();
  }
}
