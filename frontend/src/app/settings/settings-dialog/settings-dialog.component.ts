import { NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, inject, output, signal } from '@angular/core';
import { AppSettings, HttpVersion, TabScrollMode, Theme } from '../../core/models';
import { SettingsService } from '../../core/settings.service';
import { SHELL_BRIDGE } from '../../core/tokens';
import { DialogFrameComponent } from '../../shared/overlay/dialog-frame.component';
import { numberFieldValue } from '../number-field';
import { UPDATE_COMMANDS } from '../../core/host-commands';
import { UpdateOffer, UpdateService } from '../update.service';

export type CheckState = 'idle' | 'checking' | 'available' | 'up-to-date';

type NumberKey = 'requestTimeoutMs' | 'maxResponseSizeMb' | 'maxDisplaySizeMb' | 'maxDiffSizeMb';
type ChoiceKey = 'theme' | 'tabScrollMode';
type SwitchKey = 'sslVerification' | 'sendNoCacheHeader' | 'largeFileOptimizations' | 'alwaysAskBeforeClosingUnsavedTabs' | 'pinnedTabsRow';

export const HTTP_VERSIONS: readonly HttpVersion[] = ['HTTP/1.1', 'HTTP/2', 'HTTP/3'];

/** The lowest value each number field stores. */
export const NUMBER_LOWER_BOUNDS: Readonly<Record<NumberKey, number>> = {
  requestTimeoutMs: 0,
  maxResponseSizeMb: 0,
  maxDisplaySizeMb: 1,
  maxDiffSizeMb: 1,
};

/** The modal in which every change of a setting takes effect at once. */
@Component({
  selector: 'app-settings-dialog',
  imports: [NgTemplateOutlet, DialogFrameComponent],
  templateUrl: './settings-dialog.component.html',
  styleUrl: './settings-dialog.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class SettingsDialogComponent {
  private readonly settingsService = inject(SettingsService);
  private readonly updates = inject(UpdateService);
  private readonly bridge = inject(SHELL_BRIDGE);

  // eslint-disable-next-line @angular-eslint/no-output-native -- the name the root view binds; this DOM event does not bubble up to the host
  readonly close = output<void>();
  readonly updateFound = output<UpdateOffer | null>();

  readonly version = signal<string | null>(null);
  readonly checkState = signal<CheckState>('idle');
  readonly themes: readonly { value: Theme; label: string; icon: string }[] = [
    { value: 'system', label: 'System', icon: 'fa-display' },
    { value: 'light', label: 'Light', icon: 'fa-sun' },
    { value: 'dark', label: 'Dark', icon: 'fa-moon' },
  ];
  protected readonly tabModes: readonly { value: TabScrollMode; label: string; icon: string }[] = [
    { value: 'scroll', label: ' Scroll ', icon: 'fa-arrows-left-right' },
    { value: 'wrap', label: ' Wrap ', icon: 'fa-bars' },
  ];
  protected readonly httpVersions = HTTP_VERSIONS;
  protected readonly settings = this.settingsService.settings;

  constructor() {
    this.bridge
      ?.invoke<string>(UPDATE_COMMANDS.appVersion)
      .then((v) => this.version.set(typeof v === 'string' ? v : null))
      .catch(() => undefined);
  }

  patch<K extends keyof AppSettings>(key: K, value: AppSettings[K]): void {
    try {
      this.settingsService.patch(key, value);
    } catch (err) {
      console.error('Failed to save settings:', err);
    }
  }

  protected switchOn(key: SwitchKey): boolean {
    return !!this.settings()[key];
  }

  protected numberValue(key: NumberKey): number {
    return this.settings()[key];
  }

  protected lowerBound(key: NumberKey): number {
    return NUMBER_LOWER_BOUNDS[key];
  }

  protected chosen(key: ChoiceKey): string {
    return this.settings()[key];
  }

  protected choose(key: ChoiceKey, value: string): void {
    if (key === 'theme') this.patch('theme', value as Theme);
    else this.patch('tabScrollMode', value as TabScrollMode);
  }

  protected toggle(key: SwitchKey): void {
    this.patch(key, !this.settings()[key]);
  }

  protected onNumberInput(key: NumberKey, input: HTMLInputElement): void {
    const current = this.settings()[key];
    const next = numberFieldValue(input.value, NUMBER_LOWER_BOUNDS[key], current);
    if (next !== current) this.patch(key, next);
  }

  /** Once the field is left it shows what was stored, not what was typed. */
  protected onNumberBlur(key: NumberKey, input: HTMLInputElement): void {
    const stored = String(this.settings()[key]);
    if (input.value !== stored) input.value = stored;
  }

  protected onHttpVersion(select: HTMLSelectElement): void {
    this.patch('httpVersion', select.value as HttpVersion);
  }

  async runUpdateCheck(): Promise<void> {
    this.checkState.set('checking');
    try {
      const offer = await this.updates.check();
      this.checkState.set(offer ? 'available' : 'up-to-date');
      this.updateFound.emit(offer);
    } catch {
      this.checkState.set('idle');
    }
  }
}
