import { ChangeDetectionStrategy, Component, DestroyRef, effect, inject, input, output, signal, untracked } from '@angular/core';
import dayjs from 'dayjs/esm';
import relativeTimePlugin from 'dayjs/esm/plugin/relativeTime';
import { Subscription } from 'rxjs';
import { HistoryEntry, methodColor } from '../../core/models';
import { HistoryService } from '../../core/history.service';

dayjs.extend(relativeTimePlugin);

export type StatusClassGroup = '2xx' | '3xx' | '4xx' | '5xx';

export function statusClassGroup(statusCode: number): StatusClassGroup {
  if (statusCode >= 500) return '5xx';
  if (statusCode >= 400) return '4xx';
  if (statusCode >= 300) return '3xx';
  return '2xx';
}

export function relativeTime(timestamp: string | number): string {
  return dayjs(timestamp).fromNow();
}

export function fullDateTime(timestamp: string | number): string {
  return dayjs(timestamp).format('YYYY-MM-DD HH:mm:ss');
}

@Component({
  selector: 'app-history-panel',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './history-panel.component.html',
  styleUrl: './history-panel.component.css',
})
export class HistoryPanelComponent {
  readonly requestId = input('');
  // eslint-disable-next-line @angular-eslint/no-output-native -- the name parents bind; this DOM event does not bubble up to the host
  readonly load = output<HistoryEntry>();

  protected readonly historyService = inject(HistoryService);
  protected readonly loadingId = signal<string | null>(null);

  private listSub?: Subscription;

  constructor() {
    // A list still loading when the panel goes must not land on the next one shown.
    inject(DestroyRef).onDestroy(() => this.listSub?.unsubscribe());
    effect(() => {
      const id = this.requestId();
      untracked(() => this.reload(id));
    });
  }

  methodColor(method: string): string {
    return methodColor(method);
  }

  statusClassGroup(statusCode: number): StatusClassGroup {
    return statusClassGroup(statusCode);
  }

  relativeTime(timestamp: string | number): string {
    return relativeTime(timestamp);
  }

  fullDateTime(timestamp: string | number): string {
    return fullDateTime(timestamp);
  }

  onRowClick(entry: HistoryEntry): void {
    if (this.loadingId() !== null) return;
    this.loadingId.set(entry.id);
    this.historyService.loadById(entry.id).subscribe({
      next: (full) => {
        this.loadingId.set(null);
        this.load.emit(full);
      },
      error: () => {
        this.loadingId.set(null);
        this.load.emit(entry);
      },
    });
  }

  clear(): void {
    this.historyService.clear().subscribe({ error: () => undefined });
  }

  private reload(requestId: string): void {
    // A list still loading for the previous request must not land on this one.
    this.listSub?.unsubscribe();
    this.listSub = undefined;
    this.historyService.entries.set([]);
    if (requestId) {
      this.listSub = this.historyService.load(50, requestId).subscribe({ error: () => undefined });
    }
  }
}
