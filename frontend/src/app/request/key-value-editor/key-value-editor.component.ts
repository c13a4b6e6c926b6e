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

  protected onToggle(row: KeyValuePair, index: number, event: Event): void {
    this.replace(row, index, { enabled: (event.target as HTMLInputElement).checked });
  }

  protected onKey(row: KeyValuePair, index: number, key: string): void {
    this.replace(row, index, { key });
  }

  protected onValue(row: KeyValuePair, index: number, value: string): void {
    this.replace(row, index, { value });
  }

  /**
   * Where a row the view shows is in the list now. Events are handled before the view is drawn
   * again, so a second key in one frame still names the row object the first key replaced.
   */
  private indexOfShown(row: KeyValuePair, index: number): number {
    const list = this.rows();
    const there = list[index];
    if (there === row || (there !== undefined && there.id === row.id)) return index;
    const same = list.indexOf(row);
    return same >= 0 ? same : list.findIndex((r) => r.id === row.id);
  }

  /** An edit makes a new row in a new list: the host's rows are never changed under it. */
  private replace(row: KeyValuePair, index: number, change: Partial<KeyValuePair>): void {
    const at = this.indexOfShown(row, index);
    if (at < 0) return;
    this.rows.set(this.rows().map((r, i) => (i === at ? { ...r, ...change } : r)));
    this.emit();
  }

  add(): void {
    this.rows.set([...this.rows(), { id: nextKvId(), key: '', value: '', enabled: true }]);
    this.emit();
  }

  /** Removes the row acted on; another row with the same id stays. */
  remove(row: KeyValuePair, index: number): void {
    const at = this.indexOfShown(row, index);
    if (at < 0) return;
    this.rows.set(this.rows().filter((_, i) => i !== at));
    this.emit();
  }

  emit(): void {
    this.pairsChange.emit(this.rows());
  }
}
