import { ChangeDetectionStrategy, Component, computed, inject, output, signal } from '@angular/core';
import { ConsoleService } from '../../core/console.service';
import { ConsoleEntry, EndpointAddress, methodColor } from '../../core/models';
import { DragMove, DragResizeDirective } from '../../shared/drag-resize/drag-resize.directive';
import {
  NetworkInfo,
  consoleStatusClass,
  filterConsoleEntries,
  formatConsoleSize,
  formatConsoleTime,
  networkInfo,
} from '../console-format';

export type ConsoleSection = 'net' | 'req' | 'res';

export const CONSOLE_MIN_HEIGHT = 120;
export const CONSOLE_MAX_HEIGHT = 700;
export const CONSOLE_DEFAULT_HEIGHT = 260;

@Component({
  selector: 'app-console-panel',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DragResizeDirective],
  templateUrl: './console-panel.component.html',
  styleUrl: './console-panel.component.css',
  host: { '[style.height.px]': 'height()' },
})
export class ConsolePanelComponent {
  // eslint-disable-next-line @angular-eslint/no-output-native -- the name parents bind; this DOM event does not bubble up to the host
  readonly close = output<void>();

  protected readonly consoleService = inject(ConsoleService);

  protected readonly filterText = signal('');
  protected readonly expandedId = signal<string | null>(null);
  protected readonly expandedSubs = signal<ReadonlySet<string>>(new Set());
  protected readonly filteredEntries = computed(() => filterConsoleEntries(this.consoleService.entries(), this.filterText()));
  readonly height = signal(CONSOLE_DEFAULT_HEIGHT);

  private _startHeight = 0;

  protected methodColor(method: string): string {
    return methodColor(method);
  }

  protected startResize(): void {
    this._startHeight = this.height();
  }

  /** The handle is on the top edge: dragging up makes the panel taller. */
  protected onResize(move: DragMove): void {
    this.height.set(Math.min(CONSOLE_MAX_HEIGHT, Math.max(CONSOLE_MIN_HEIGHT, this._startHeight - move.dy)));
  }

  toggle(id: string): void {
    this.expandedId.update((open) => (open === id ? null : id));
  }

  isSubExpanded(id: string, section: ConsoleSection): boolean {
    return this.expandedSubs().has(`${id}:${section}`);
  }

  toggleSub(id: string, section: ConsoleSection): void {
    const key = `${id}:${section}`;
    this.expandedSubs.update((open) => {
      const next = new Set(open);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  }

  getNetworkInfo(entry: ConsoleEntry): NetworkInfo {
    return networkInfo(entry);
  }

  statusClass(statusCode: number): string {
    return consoleStatusClass(statusCode);
  }

  formatSize(bytes: number): string {
    return formatConsoleSize(bytes);
  }

  formatTime(timestamp: string): string {
    return formatConsoleTime(timestamp);
  }

  objectKeys(headers: Record<string, string> | null | undefined): string[] {
    return headers ? Object.keys(headers) : [];
  }

  /** The headers the service actually sent when it reported them, else those the front end gave it. */
  protected shownRequestHeaders(entry: ConsoleEntry): Record<string, string> {
    return entry.allRequestHeaders ?? entry.requestHeaders ?? {};
  }

  protected readonly endpointSides = ['local', 'remote'] as const;

  /** The service may leave an end out; show empty rows rather than fail. */
  protected endpoint(entry: ConsoleEntry, side: 'local' | 'remote'): EndpointAddress | undefined {
    return (entry.addresses as Partial<Record<'local' | 'remote', EndpointAddress>> | undefined)?.[side];
  }

  protected isPlainAnswer(entry: ConsoleEntry): boolean {
    return !entry.cancelled && !entry.error;
  }

  protected onFilterInput(event: Event): void {
    this.filterText.set((event.target as HTMLInputElement).value);
  }
}
