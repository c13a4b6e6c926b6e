import { ChangeDetectionStrategy, Component, DestroyRef, computed, effect, inject, input, signal, untracked } from '@angular/core';
import dayjs from 'dayjs/esm';
import relativeTimePlugin from 'dayjs/esm/plugin/relativeTime';
import { Subscription, defer } from 'rxjs';
import { HistoryEntry, methodColor } from '../../core/models';
import { HistoryService } from '../../core/history.service';
import { untilAnswered } from '../../core/load-retry';
import { HistoryOpening } from './history-opening';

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
  /** The tab the view is shown for: an entry clicked here opens in that tab, wherever the user is when it arrives. */
  readonly tabId = input('');

  protected readonly historyService = inject(HistoryService);
  private readonly opening = inject(HistoryOpening);
  /** The entry being fetched for this tab, or null. */
  protected readonly loadingId = computed(() => this.opening.fetchingIn(this.tabId()));
  /** The last load of the list failed; it is tried again until the service answers. */
  protected readonly loadFailed = signal(false);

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
    this.opening.open(this.tabId(), entry);
  }

  clear(): void {
    this.historyService.clear().subscribe({ error: () => undefined });
  }

  private reload(requestId: string): void {
    // A list still loading for the previous request must not land on this one.
    this.listSub?.unsubscribe();
    this.listSub = undefined;
    this.loadFailed.set(false);
    this.historyService.entries.set([]);
    if (!requestId) return;
    // Each try is a load of its own, so its answer is the latest and fills the list.
    this.listSub = defer(() => this.historyService.load(50, requestId))
      .pipe(untilAnswered(() => this.loadFailed.set(true)))
      .subscribe(() => this.loadFailed.set(false));
  }
}
