import { ChangeDetectionStrategy, Component, ElementRef, HostListener, inject, input, output, signal, viewChild } from '@angular/core';
import { HTTP_METHODS, HttpMethod, KeyValuePair, methodColor } from '../../core/models';
import { VarInputComponent } from '../var-input/var-input.component';

@Component({
  selector: 'app-url-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [VarInputComponent],
  templateUrl: './url-bar.component.html',
  styleUrl: './url-bar.component.css',
})
export class UrlBarComponent {
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);

  readonly method = input<HttpMethod>('GET');
  readonly url = input<string>('');
  readonly sending = input<boolean>(false);
  readonly dirty = input<boolean>(false);
  readonly variables = input<KeyValuePair[]>([]);

  readonly methodChange = output<HttpMethod>();
  readonly urlChange = output<string>();
  readonly urlBlur = output<void>();
  readonly urlKeyDown = output<KeyboardEvent>();
  readonly saveRequest = output<void>();
  readonly cancelRequest = output<void>();
  readonly sendRequest = output<void>();

  readonly methodDropdownOpen = signal(false);
  // Read when rendered rather than at construction.
  protected get methods(): readonly HttpMethod[] {
    return HTTP_METHODS;
  }

  protected methodColor(method: string): string {
    return methodColor(method);
  }

  private readonly urlField = viewChild.required(VarInputComponent);

  focusUrl(): void {
    this.urlField().focus();
  }

  toggleMethodDropdown(): void {
    this.methodDropdownOpen.update((open) => !open);
  }

  selectMethod(method: HttpMethod): void {
    this.methodDropdownOpen.set(false);
    this.methodChange.emit(method);
  }

  @HostListener('document:click', ['$event'])
  onDocumentClick(event: MouseEvent): void {
    if (!this.methodDropdownOpen()) return;
    const control = this.host.nativeElement.querySelector('.method-dropdown');
    if (!control || !control.contains(event.target as Node)) this.methodDropdownOpen.set(false);
  }

  protected isBlank(url: string): boolean {
    return (url ?? '').trim() === '';
  }

  /**
   * The field's `keydown` output shares its name with the DOM event, so the listener also
   * hears the native event bubbling past the field, keys the field consumed included. Only
   * the output's delivery, made while the event is still at the inner input, is passed on.
   */
  protected onFieldKeyDown(event: KeyboardEvent): void {
    const at = event.currentTarget as Element | null;
    if (at && at.tagName === 'APP-VAR-INPUT') return;
    this.urlKeyDown.emit(event);
  }
}
