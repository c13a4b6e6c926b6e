import { ChangeDetectionStrategy, Component, computed, input, linkedSignal, output } from '@angular/core';
import { KeyValuePair } from '../../core/models';
import { VarInputComponent } from '../var-input/var-input.component';

// One counter for every table of the page, from page load to unload.
let kvCounter = 0;

/** The id of a row added in a table: "kv-" and the page-wide counter. */
export function nextKvId(): string {
  kvCounter += 1;
  return `kv-${kvCounter}`;
}

/** "Headers" → "header", "Query parameters" → "query parameter": one trailing "s" goes. */
export function singularLabel(label: string): string {
  const lower = (label ?? '').toLowerCase();
  return lower.endsWith('s') ? lower.slice(0, -1) : lower;
}

@Component({
  selector: 'app-key-value-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [VarInputComponent],
  templateUrl: './key-value-editor.component.html',
  styleUrl: './key-value-editor.component.css',
})
export class KeyValueEditorComponent {
  readonly label = input<string>('Items');
  readonly pairs = input<KeyValuePair[]>([]);
  readonly variables = input<KeyValuePair[]>([]);
  readonly pairsChange = output<KeyValuePair[]>();

  /** The host's list, or the one add/remove built until the host passes another. */
  protected readonly rows = linkedSignal(() => this.pairs() ?? []);
  protected readonly singular = computed(() => singularLabel(this.label()));

  // Ids made by the counter repeat across page loads, so two rows of one list can share one;
  // the view still needs a distinct key per row, and the same one for a row an edit replaced.
  protected trackKey(row: KeyValuePair, index: number): string {
    const id = row.id ?? '';
    const repeated = this.rows()
      .slice(0, index)
      .some((r) => r.id === id);
    return !id || repeated ? `${id}#${index}` : id;
  }

  protected onToggle(row: KeyValuePair, event: Event): void {
    this.replace(row, { enabled: (event.target as HTMLInputElement).checked });
  }

  protected onKey(row: KeyValuePair, key: string): void {
    this.replace(row, { key });
  }

  protected onValue(row: KeyValuePair, value: string): void {
    this.replace(row, { value });
  }

  /** An edit makes a new row in a new list: the host's rows are never changed under it. */
  private replace(row: KeyValuePair, change: Partial<KeyValuePair>): void {
    this.rows.set(this.rows().map((r) => (r === row ? { ...r, ...change } : r)));
    this.emit();
  }

  add(): void {
    this.rows.set([...this.rows(), { id: nextKvId(), key: '', value: '', enabled: true }]);
    this.emit();
  }

  /** Removes the row object acted on; another row with the same id stays. */
  remove(row: KeyValuePair): void {
    this.rows.set(this.rows().filter((r) => r !== row));
    this.emit();
  }

  emit(): void {
    this.pairsChange.emit(this.rows());
  }
}
