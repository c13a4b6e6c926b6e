import { Injectable, inject, signal } from '@angular/core';
import { BridgeWithCallbacks, UPDATE_COMMANDS } from '../core/host-commands';
import { SHELL_BRIDGE, ShellBridge } from '../core/tokens';

/** An available update, as the front end holds it. */
export interface UpdateOffer {
  readonly version: string;
  /** Settles when the host's install call returns or fails. */
  install(): Promise<void>;
}

/** What `update_check` answers for an available update. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export const NO_CACHE_HEADERS: readonly [string, string][] = [
  ['Cache-Control', 'no-cache'],
  ['Pragma', 'no-cache'],
];

/** The `message` of an error object, or the error's text form. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

/**
 * Asks the host for the newest release. Null only when the host fetched the manifest and it offers
 * nothing newer; every failure rejects.
 */
export async function checkForUpdate(bridge: ShellBridge): Promise<UpdateOffer | null> {
  const meta = await bridge.invoke<UpdateMetadata | null>(UPDATE_COMMANDS.check, { headers: NO_CACHE_HEADERS.map((h) => [...h]) });
  if (meta === null || meta === undefined) return null;
  const withCallbacks = bridge as BridgeWithCallbacks;
  return {
    version: meta.version,
    install: async () => {
      // The host reports progress on this channel; nothing listens to it.
      const onEvent = typeof withCallbacks.transformCallback === 'function' ? withCallbacks.transformCallback(() => undefined) : null;
      await bridge.invoke(UPDATE_COMMANDS.downloadAndInstall, { rid: meta.rid, onEvent });
    },
  };
}

export const RESTART_HINT = 'restart quillon to continue';

/** The update flow of the root view: the pending offer and its install. */
@Injectable({ providedIn: 'root' })
export class UpdateService {
  private readonly bridge = inject(SHELL_BRIDGE);

  readonly pendingUpdate = signal<UpdateOffer | null>(null);
  readonly updateInstalling = signal(false);
  readonly updateError = signal<string | null>(null);
  /** The install call returned: the new version waits for a restart. */
  readonly updateInstalled = signal(false);
  /** An install stopped the service: the banner's restart text must stay. */
  private serviceStopped = false;

  /** The update check request; rejects outside the desktop host. */
  check(): Promise<UpdateOffer | null> {
    if (!this.bridge) return Promise.reject(new Error('no desktop host'));
    return checkForUpdate(this.bridge);
  }

  /** The start-up check: an offer shows the banner; nothing offered changes nothing. */
  async checkForUpdates(): Promise<void> {
    try {
      const offer = await this.check();
      if (offer) this.pendingUpdate.set(offer);
    } catch (err) {
      console.error('Update check failed', err);
    }
  }

  /** A manual check's answer. Once an install has stopped the service, the banner keeps saying to restart. */
  offerFound(offer: UpdateOffer | null): void {
    if (this.serviceStopped) return;
    this.pendingUpdate.set(offer);
  }

  async installUpdate(): Promise<void> {
    const offer = this.pendingUpdate();
    // One attempt per run: after a failure or an install the service is gone.
    if (!offer || !this.bridge || this.updateInstalling() || this.updateInstalled() || this.updateError() !== null) return;
    this.updateInstalling.set(true);
    try {
      await this.bridge.invoke(UPDATE_COMMANDS.stopBackend);
      this.serviceStopped = true;
      await offer.install();
      // The host relaunches the new version; a call that returns leaves that to the user.
      this.updateInstalling.set(false);
      this.updateInstalled.set(true);
    } catch (err) {
      this.updateInstalling.set(false);
      // Without the service the page cannot go on working, so the message says what to do.
      const message = errorText(err);
      this.updateError.set(this.serviceStopped ? `${message} (${RESTART_HINT})` : message);
    }
  }
}
