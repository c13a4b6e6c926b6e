import { ChangeDetectionStrategy, Component, computed, input, linkedSignal, output } from '@angular/core';
import { BodyType, FormDataEntry, FormDataEntryType } from '../../core/auth-records';
import { KeyValuePair, uuidv4 } from '../../core/models';
import { KeyValueEditorComponent } from '../key-value-editor/key-value-editor.component';
import { MonacoEditorComponent } from '../../shared/code-editor/monaco-editor.component';

export interface BinaryChoice {
  file: File;
  name: string;
}

interface ModeButton {
  label: string;
  type: BodyType;
  active: (t: BodyType) => boolean;
}

const MODE_BUTTONS: readonly ModeButton[] = [
  { label: 'none', type: 'none', active: (t) => t === 'none' },
  { label: 'form-data', type: 'form-data', active: (t) => t === 'form-data' },
  { label: 'x-www-form-urlencoded', type: 'urlencoded', active: (t) => t === 'urlencoded' },
  { label: 'raw', type: 'raw-json', active: (t) => t === 'raw-json' || t === 'raw-text' },
  { label: 'binary', type: 'binary', active: (t) => t === 'binary' },
];

/** The chosen file; the input forgets it, so choosing the same file again is a change too. */
function firstFile(event: Event): File | null {
  const input = event.target as HTMLInputElement | null;
  const files = input?.files;
  const file = files && files.length > 0 ? files[0] : null;
  if (input) input.value = '';
  return file;
}

@Component({
  selector: 'app-body-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [KeyValueEditorComponent, MonacoEditorComponent],
  templateUrl: './body-editor.component.html',
  styleUrl: './body-editor.component.css',
})
export class BodyEditorComponent {
  readonly bodyType = input<BodyType>('none');
  readonly body = input<string>('');
  readonly formDataEntries = input<FormDataEntry[]>([]);
  readonly urlencodedPairs = input<KeyValuePair[]>([]);
  readonly binaryFileName = input<string>('');
  readonly variables = input<KeyValuePair[]>([]);

  readonly bodyTypeChange = output<BodyType>();
  readonly bodyChange = output<string>();
  readonly formDataEntriesChange = output<FormDataEntry[]>();
  /** The list after typing in a form-data row's key or value: a plain write for the host, not an edit it marks. */
  readonly formDataEntriesTyped = output<FormDataEntry[]>();
  readonly urlencodedPairsChange = output<KeyValuePair[]>();
  readonly binaryChange = output<BinaryChoice | null>();

  protected readonly modes = MODE_BUTTONS;
  /**
   * The host's entries, or the list the last edit made until the host passes it back: events are
   * handled before the view is drawn again, so two edits in one frame build on each other.
   */
  private readonly entries = linkedSignal(() => this.formDataEntries() ?? []);
  readonly isRaw = computed(() => this.bodyType() === 'raw-json' || this.bodyType() === 'raw-text');

  setBodyType(type: BodyType): void {
    this.bodyTypeChange.emit(type);
  }

  addFormDataEntry(): void {
    this.formDataEntriesChange.emit(this.next([...this.entries(), { id: uuidv4(), key: '', value: '', type: 'text', enabled: true }]));
  }

  removeFormDataEntry(id: string): void {
    this.formDataEntriesChange.emit(this.next(this.entries().filter((e) => e.id !== id)));
  }

  setEntryType(entry: FormDataEntry, type: FormDataEntryType): void {
    this.formDataEntriesChange.emit(
      this.next(
        this.entries().map((e) => {
          if (e.id !== entry.id) return e;
          const copy: FormDataEntry = { ...e, type };
          if (type === 'text') {
            delete copy.file;
            delete copy.fileName;
          }
          return copy;
        }),
      ),
    );
  }

  onFormDataFileSelect(event: Event, entry: FormDataEntry): void {
    const file = firstFile(event);
    if (!file) return;
    this.formDataEntriesChange.emit(this.replaced(entry, { file, fileName: file.name }));
  }

  onBinaryFileSelect(event: Event): void {
    const file = firstFile(event);
    if (file) this.binaryChange.emit({ file, name: file.name });
  }

  clearBinary(): void {
    this.binaryChange.emit(null);
  }

  protected onEntryKey(entry: FormDataEntry, event: Event): void {
    this.formDataEntriesTyped.emit(this.replaced(entry, { key: (event.target as HTMLInputElement).value }));
  }

  protected onEntryValue(entry: FormDataEntry, event: Event): void {
    this.formDataEntriesTyped.emit(this.replaced(entry, { value: (event.target as HTMLInputElement).value }));
  }

  /** The list with the entry (matched by id) replaced by a copy with the change. */
  private replaced(entry: FormDataEntry, change: Partial<FormDataEntry>): FormDataEntry[] {
    return this.next(this.entries().map((e) => (e.id === entry.id ? { ...e, ...change } : e)));
  }

  private next(list: FormDataEntry[]): FormDataEntry[] {
    this.entries.set(list);
    return list;
  }

  protected onRawChange(text: string): void {
    this.bodyChange.emit(text);
  }
}
