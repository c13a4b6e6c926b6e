import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  OnChanges,
  OnDestroy,
  SimpleChanges,
  computed,
  input,
  linkedSignal,
  output,
  signal,
  viewChild,
} from '@angular/core';
import { KeyValuePair } from '../../core/models';

export interface VarInputPart {
  type: 'text' | 'var';
  text: string;
  resolved: boolean;
  title: string;
}

interface UndoHistory {
  stack: string[];
  index: number;
}

const PLACEHOLDER = /\{\{(\w*)\}\}/g;
const OPEN_PLACEHOLDER_BEFORE_CARET = /\{\{(\w*)$/;
const REST_OF_PLACEHOLDER = /^(\w*)\}\}/;
const BLUR_DELAY_MS = 150;
const MAX_UNECHOED = 200;

/** Splits a text into plain runs and `{{name}}` placeholders resolved against `variables`. */
export function varInputParts(text: string, variables: readonly KeyValuePair[]): VarInputPart[] {
  const parts: VarInputPart[] = [];
  let last = 0;
  for (const m of text.matchAll(PLACEHOLDER)) {
    const at = m.index ?? 0;
    if (at > last) parts.push({ type: 'text', text: text.slice(last, at), resolved: false, title: '' });
    const found = variables.find((v) => v.enabled && v.key === m[1]);
    parts.push({ type: 'var', text: m[0], resolved: !!found, title: found ? `= ${found.value}` : 'undefined' });
    last = at + m[0].length;
  }
  if (last < text.length) parts.push({ type: 'text', text: text.slice(last), resolved: false, title: '' });
  return parts;
}

@Component({
  selector: 'app-var-input',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './var-input.component.html',
  styleUrl: './var-input.component.css',
  host: { '[class.vi-bare]': '!!bare()' },
})
export class VarInputComponent implements OnChanges, AfterViewInit, OnDestroy {
  readonly value = input<string>('');
  readonly placeholder = input<string>('');
  readonly variables = input<KeyValuePair[]>([]);
  /** `bare` written without a value turns it on. */
  readonly bare = input<unknown, unknown>(false, { transform: (v: unknown) => (v === '' ? true : v) });

  readonly valueChange = output<string>();
  readonly blurred = output<void>();
  // eslint-disable-next-line @angular-eslint/no-output-native -- the name parents bind; they also hear the native keydown bubbling, and filter it
  readonly keydown = output<KeyboardEvent>();

  protected readonly text = linkedSignal(() => this.value() ?? '');
  protected readonly focused = signal(false);
  protected readonly showDropdown = signal(false);
  protected readonly suggestions = signal<KeyValuePair[]>([]);
  protected readonly activeIdx = signal(0);
  protected readonly parts = computed(() => varInputParts(this.text(), this.variables() ?? []));

  private filterStart = -1;
  private undoStack: string[] = [];
  private undoIndex = 0;
  private readonly undoCache = new Map<string, UndoHistory>();
  /** Texts emitted that the host has not handed back yet, oldest first. */
  private unechoed: string[] = [];
  private readonly inputRef = viewChild<ElementRef<HTMLInputElement>>('input');
  private readonly displayRef = viewChild<ElementRef<HTMLElement>>('display');
  private blurTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  ngAfterViewInit(): void {
    const el = this.inputRef()!.nativeElement;
    el.value = this.value() ?? '';
    this.undoStack = [el.value];
    this.undoIndex = 0;
  }

  ngOnChanges(changes: SimpleChanges): void {
    const change = changes['value'];
    const el = this.inputRef()?.nativeElement;
    if (!change || !el) return;
    const next = (change.currentValue as string | undefined) ?? '';
    if (el.value === next) {
      this.unechoed = [];
      return; // our own emission coming back
    }
    // A host may hand back an earlier emission after newer keys went in: writing it into the
    // field would drop those keys and move the caret.
    const echoed = this.unechoed.indexOf(next);
    if (echoed >= 0) {
      this.unechoed = this.unechoed.slice(echoed + 1);
      this.text.set(el.value);
      return;
    }
    this.unechoed = [];
    const previous = (change.previousValue as string | undefined) ?? '';
    this.undoCache.set(previous, { stack: [...this.undoStack], index: this.undoIndex });
    const cached = this.undoCache.get(next);
    if (cached) {
      this.undoStack = [...cached.stack];
      this.undoIndex = cached.index;
    } else {
      this.undoStack = [next];
      this.undoIndex = 0;
    }
    el.value = next;
  }

  ngOnDestroy(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  /** Focuses the field, entering edit mode with the caret at the end when not editing yet. */
  focus(): void {
    if (this.focused()) this.inputRef()?.nativeElement.focus();
    else this.enterEdit(true);
  }

  protected braces(key: string): string {
    return `{{${key}}}`;
  }

  protected onInput(): void {
    const el = this.inputRef()!.nativeElement;
    this.record(el.value);
    this.publish(el.value);
    this.updateSuggestions();
  }

  protected onKeyDown(event: KeyboardEvent): void {
    const mod = event.ctrlKey || event.metaKey;
    if (mod && event.key === 'z' && !event.shiftKey) {
      event.preventDefault();
      this.undo();
      return;
    }
    if ((mod && event.key === 'y') || (mod && event.shiftKey && event.key === 'Z')) {
      event.preventDefault();
      this.redo();
      return;
    }
    if (this.showDropdown()) {
      const list = this.suggestions();
      switch (event.key) {
        case 'ArrowDown':
          event.preventDefault();
          this.activeIdx.update((i) => Math.min(i + 1, list.length - 1));
          return;
        case 'ArrowUp':
          event.preventDefault();
          this.activeIdx.update((i) => Math.max(i - 1, 0));
          return;
        case 'Enter':
        case 'Tab': {
          const pick = list[this.activeIdx()];
          if (pick) {
            event.preventDefault();
            this.pick(pick);
            return;
          }
          break;
        }
        case 'Escape':
          this.showDropdown.set(false);
          return;
      }
    }
    this.keydown.emit(event);
  }

  protected onBlur(): void {
    this.cancelBlur();
    this.blurTimer = this.later(() => {
      this.blurTimer = null;
      this.showDropdown.set(false);
      this.focused.set(false);
      this.blurred.emit();
    }, BLUR_DELAY_MS);
  }

  protected onInputFocus(): void {
    // Focus came back before the delayed blur ran (for example the window was left and
    // re-entered): the field is still being edited.
    this.cancelBlur();
    this.focused.set(true);
  }

  /**
   * A click enters edit mode while the mouse button is still down: the input is shown and focused
   * now, not on the next turn, so keys typed right after the click (Ctrl+A too) reach it rather
   * than the display, which would swallow them.
   */
  protected onDisplayMouseDown(event: MouseEvent): void {
    if (event.button !== 0) return;
    // the display would take the focus and hand it on a turn later
    event.preventDefault();
    this.editNow();
  }

  protected onDisplayClick(): void {
    if (this.focused()) return;
    this.editNow();
  }

  protected onDisplayFocus(): void {
    this.enterEdit(true);
  }

  protected onDisplayKeyDown(event: KeyboardEvent): void {
    const printable = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
    if (printable || event.key === 'Backspace' || event.key === 'Delete') {
      event.preventDefault();
      this.enterEdit(true);
    }
  }

  protected onDropdownMouseDown(event: MouseEvent): void {
    event.preventDefault();
  }

  pick(variable: KeyValuePair): void {
    const el = this.inputRef()!.nativeElement;
    const current = el.value;
    const caret = el.selectionStart ?? current.length;
    const before = current.slice(0, Math.max(this.filterStart, 0));
    const after = current.slice(caret).replace(REST_OF_PLACEHOLDER, '');
    const next = `${before}{{${variable.key}}}${after}`;
    this.record(next);
    el.value = next;
    this.publish(next);
    this.showDropdown.set(false);
    const caretAt = before.length + variable.key.length + 4;
    el.setSelectionRange(caretAt, caretAt);
    // Again on the next turn, where the browser may have moved it; not once typing went on,
    // which would put the caret back into the new text.
    this.later(() => {
      if (el.value === next) el.setSelectionRange(caretAt, caretAt);
    }, 0);
  }

  undo(): void {
    if (this.undoIndex === 0) return;
    this.undoIndex--;
    this.applyHistoryValue(this.undoStack[this.undoIndex]);
  }

  redo(): void {
    if (this.undoIndex >= this.undoStack.length - 1) return;
    this.undoIndex++;
    this.applyHistoryValue(this.undoStack[this.undoIndex]);
  }

  private applyHistoryValue(text: string): void {
    this.inputRef()!.nativeElement.value = text;
    this.publish(text);
  }

  private record(text: string): void {
    this.undoStack = this.undoStack.slice(0, this.undoIndex + 1);
    this.undoStack.push(text);
    this.undoIndex = this.undoStack.length - 1;
  }

  private publish(text: string): void {
    this.unechoed.push(text);
    // a host that never binds the value back would otherwise grow the list for ever
    if (this.unechoed.length > MAX_UNECHOED) this.unechoed.shift();
    this.text.set(text);
    this.valueChange.emit(text);
  }

  private updateSuggestions(): void {
    const el = this.inputRef()!.nativeElement;
    const before = el.value.slice(0, el.selectionStart ?? 0);
    const m = OPEN_PLACEHOLDER_BEFORE_CARET.exec(before);
    if (!m) {
      this.showDropdown.set(false);
      return;
    }
    this.filterStart = m.index;
    const prefix = m[1].toLowerCase();
    const seen = new Set<string>();
    const list = (this.variables() ?? []).filter((v) => {
      if (!v.enabled || seen.has(v.key)) return false;
      seen.add(v.key);
      return v.key.toLowerCase().startsWith(prefix);
    });
    this.suggestions.set(list);
    this.activeIdx.set(0);
    this.showDropdown.set(list.length > 0);
  }

  private enterEdit(caretToEnd = true): void {
    this.focused.set(true);
    this.later(() => {
      const el = this.inputRef()?.nativeElement;
      if (!el) return;
      el.focus();
      if (caretToEnd) el.setSelectionRange(el.value.length, el.value.length);
    }, 0);
  }

  /** Edit mode at once: the input takes the display's place and the focus, caret at the end. */
  private editNow(): void {
    const el = this.inputRef()?.nativeElement;
    const display = this.displayRef()?.nativeElement;
    if (!el) return;
    this.focused.set(true);
    // the bindings say the same at the next check
    el.hidden = false;
    if (display) display.hidden = true;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }

  private cancelBlur(): void {
    if (this.blurTimer !== null) {
      clearTimeout(this.blurTimer);
      this.timers.delete(this.blurTimer);
      this.blurTimer = null;
    }
  }

  private later(fn: () => void, ms: number): ReturnType<typeof setTimeout> {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
    return t;
  }
}
