import { ChangeDetectionStrategy, Component, ElementRef, OnDestroy, effect, inject, signal, untracked, viewChild } from '@angular/core';
import { EnvironmentService, envColor } from '../../core/environment.service';
import { Environment, KeyValuePair } from '../../core/models';
import { KeyValueEditorComponent } from '../../request/key-value-editor/key-value-editor.component';
import { EditorFrameComponent } from '../editor-frame/editor-frame.component';
import { NEW_ENVIRONMENT, isFreshEnvironmentName } from '../environment-names';
import { EDITOR_SAVED_MS, FlashFlag, isCtrlS } from '../flash-flag';

export const DELETE_CONFIRM_MS = 3000;

/** The main-area editor of the chosen environment; unsaved edits live as drafts in the service. */
@Component({
  selector: 'app-environment-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [EditorFrameComponent, KeyValueEditorComponent],
  templateUrl: './environment-editor.component.html',
  styleUrl: './environment-editor.component.css',
  host: { '(document:keydown)': 'onKeydown($event)' },
})
export class EnvironmentEditorComponent implements OnDestroy {
  protected readonly envService = inject(EnvironmentService);
  protected readonly envColor = envColor;

  readonly name = signal('');
  readonly variables = signal<KeyValuePair[]>([]);
  readonly dirty = signal(false);
  private readonly savedFlag = new FlashFlag(EDITOR_SAVED_MS);
  private readonly deleteFlag = new FlashFlag(DELETE_CONFIRM_MS);
  readonly saved = this.savedFlag.on;
  readonly confirmingDelete = this.deleteFlag.on;
  loadedId: string | null = null;
  private readonly nameInput = viewChild<ElementRef<HTMLInputElement>>('nameInput');
  private selectTimer: ReturnType<typeof setTimeout> | null = null;

  protected readonly selected = this.envService.selected;

  constructor() {
    effect(() => {
      const env = this.selected();
      untracked(() => this.load(env));
    });
  }

  ngOnDestroy(): void {
    this.savedFlag.dispose();
    this.deleteFlag.dispose();
    if (this.selectTimer !== null) clearTimeout(this.selectTimer);
  }

  /** Loads the fields when another environment is selected; a new record of the same one changes nothing. */
  private load(env: Environment | null): void {
    if (!env) {
      this.loadedId = null;
      return;
    }
    if (env.id === this.loadedId) return;
    this.loadedId = env.id;
    const draft = this.envService.drafts().get(env.id);
    this.name.set(draft ? draft.name : env.name);
    this.variables.set(draft ? draft.variables : env.variables);
    this.dirty.set(!!draft);
    this.savedFlag.clear();
    this.deleteFlag.clear();
    if (!draft && isFreshEnvironmentName(env.name)) {
      this.selectTimer = setTimeout(() => {
        this.selectTimer = null;
        this.nameInput()?.nativeElement.select();
      }, 0);
    }
  }

  protected canSave(): boolean {
    return !!this.name().trim() && (this.dirty() || this.saved());
  }

  protected onName(value: string): void {
    this.name.set(value);
    this.onEdit();
  }

  protected onVariables(rows: KeyValuePair[]): void {
    this.variables.set(rows);
    this.onEdit();
  }

  onEdit(): void {
    const env = this.selected();
    if (!env) return;
    this.dirty.set(true);
    this.envService.setDraft(env.id, { name: this.name(), variables: this.variables() });
  }

  save(): void {
    const env = this.selected();
    if (!env || !this.name().trim() || !this.dirty()) return;
    const id = env.id;
    this.envService.save({ ...env, name: this.name().trim(), variables: this.variables() }).subscribe({
      next: () => {
        // The answer may come after a switch to another environment, or after newer edits.
        if (this.loadedId !== id || this.envService.drafts().has(id)) return;
        this.dirty.set(false);
        this.savedFlag.raise();
      },
      error: (err: unknown) => console.error('Failed to save environment', err),
    });
  }

  setActive(id: string | null): void {
    this.envService.setActive(id).subscribe({ error: (err: unknown) => console.error('Failed to change the active environment', err) });
  }

  remove(): void {
    const env = this.selected();
    if (!env) return;
    if (!this.confirmingDelete()) {
      this.deleteFlag.raise();
      return;
    }
    this.envService.delete(env.id).subscribe({ error: (err: unknown) => console.error('Failed to delete environment', err) });
  }

  create(): void {
    this.envService.create(NEW_ENVIRONMENT).subscribe({
      next: (created) => this.envService.editingId.set(created.id),
      error: (err: unknown) => console.error('Failed to create environment', err),
    });
  }

  onKeydown(event: KeyboardEvent): void {
    if (!isCtrlS(event)) return;
    event.preventDefault();
    this.save();
  }
}
