import {
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  OnChanges,
  SimpleChanges,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { Collection } from '../../core/models';
import { DialogFrameComponent } from '../../shared/overlay/dialog-frame.component';

export interface SaveDialogResult {
  name: string;
  /** Empty for no collection. */
  collectionId: string;
}

export const NO_COLLECTION_LABEL = 'No Collection';

@Component({
  selector: 'app-save-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FormsModule, DialogFrameComponent],
  templateUrl: './save-dialog.component.html',
  styleUrl: './save-dialog.component.css',
})
export class SaveDialogComponent implements OnChanges {
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);

  readonly show = input<boolean>(false);
  readonly collections = input<Collection[]>([]);
  readonly initialName = input<string>('');
  /** Why the dialog opened on its own, shown above the fields; empty for none. */
  readonly notice = input<string>('');

  readonly save = output<SaveDialogResult>();
  // eslint-disable-next-line @angular-eslint/no-output-native -- the name parents bind; this DOM event does not bubble up to the host
  readonly cancel = output<void>();

  name = '';
  readonly selectedCollectionId = signal('');
  readonly collectionDropdownOpen = signal(false);

  readonly selectedCollectionLabel = computed(() => {
    const id = this.selectedCollectionId();
    if (!id) return NO_COLLECTION_LABEL;
    return (this.collections() ?? []).find((c) => c.id === id)?.name ?? NO_COLLECTION_LABEL;
  });

  ngOnChanges(changes: SimpleChanges): void {
    const show = changes['show'];
    if (show && show.currentValue && !show.previousValue) {
      this.name = this.initialName() ?? '';
      this.selectedCollectionId.set('');
      this.collectionDropdownOpen.set(false);
      // `autofocus` acts only once per page; the field takes the focus on every opening.
      setTimeout(() => this.host.nativeElement.querySelector<HTMLInputElement>('.sd-body input')?.focus(), 0);
    }
  }

  protected isNameBlank(): boolean {
    return this.name.trim() === '';
  }

  protected toggleCollectionDropdown(event: Event): void {
    event.stopPropagation();
    this.collectionDropdownOpen.update((open) => !open);
  }

  selectCollection(id: string, event?: Event): void {
    event?.stopPropagation();
    this.selectedCollectionId.set(id);
    this.collectionDropdownOpen.set(false);
  }

  onDialogBodyClick(event: Event): void {
    event.stopPropagation();
    const control = this.host.nativeElement.querySelector('.sd-collection');
    if (!control || !control.contains(event.target as Node)) this.collectionDropdownOpen.set(false);
  }

  onSave(): void {
    const name = this.name.trim();
    if (!name) return;
    this.save.emit({ name, collectionId: this.selectedCollectionId() });
  }

  onCancel(): void {
    this.collectionDropdownOpen.set(false);
    this.cancel.emit();
  }
}
