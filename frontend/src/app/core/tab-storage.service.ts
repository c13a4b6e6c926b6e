import { Injectable, inject, signal } from '@angular/core';
import { AUTH_SECRET_FIELDS, AuthConfig, PersistedTabs, ProxyResponse, TabState } from './models';
import { RequestContextService } from './request-context.service';
import { SecretVault, Unprotected, isProtected } from './secrets/secret-vault';
import { LOCAL_STORAGE } from './tokens';

export const TABS_KEY = 'quillon_tabs';
export const TAB_RESPONSE_BODY_LIMIT = 200000;

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * The stored copy of the tabs: response bodies cut to the limit and without their exact bytes,
 * form-data rows without their files.
 * Each tab's `auth` and its response's headers are copies, so protecting them touches nothing in memory.
 */
export function truncateTabsForStorage(tabs: readonly TabState[]): TabState[] {
  return tabs.map((tab) => {
    if (!isObject(tab)) return tab;
    const copy: TabState = { ...tab };
    if (isObject(tab.auth)) copy.auth = { ...tab.auth };
    if (Array.isArray(tab.formDataEntries)) {
      copy.formDataEntries = tab.formDataEntries.map((entry) => {
        if (!isObject(entry)) return entry;
        const { file: _file, ...kept } = entry;
        return kept;
      });
    }
    if (isObject(tab.response)) {
      // The exact bytes of a body that is not text stay in memory: as private as the body, which
      // is stored protected, and larger than it, with only the body's first part stored. The mark
      // keeps a restored tab from saving the body's text in their place.
      const { bodyBase64, ...response } = tab.response;
      if (typeof bodyBase64 === 'string') response.bytesNotKept = true;
      if (typeof response.body === 'string' && response.body.length > TAB_RESPONSE_BODY_LIMIT) {
        response.body = response.body.slice(0, TAB_RESPONSE_BODY_LIMIT);
        response.bodyCutForStorage = true;
      }
      if (isObject(response.allRequestHeaders)) response.allRequestHeaders = { ...response.allRequestHeaders };
      if (isObject(response.headers)) response.headers = { ...response.headers };
      copy.response = response;
    }
    return copy;
  });
}

/**
 * The stored document, or null when there is nothing to restore. Entries that are no tab record
 * (no object, or no string id) are left out, so one damaged entry cannot break every start.
 */
export function readPersistedTabs(text: string | null | undefined): PersistedTabs | null {
  if (!text) return null;
  try {
    const doc: unknown = JSON.parse(text);
    if (!isObject(doc) || !Array.isArray(doc['tabs'])) return null;
    const tabs = (doc['tabs'] as unknown[]).filter((t): t is TabState => isObject(t) && typeof t['id'] === 'string').map(markStoredCut);
    if (tabs.length === 0) return null;
    return { tabs, activeId: typeof doc['activeId'] === 'string' ? doc['activeId'] : '' };
  } catch {
    return null;
  }
}

/**
 * Earlier builds marked a body cut for storage as cut by the service. A body the service cut is
 * longer than the stored limit, so a stored one was always cut for storage as well.
 */
function markStoredCut(tab: TabState): TabState {
  const response = tab.response as unknown;
  if (!isObject(response) || response['bodyTruncated'] !== true || response['bodyCutForStorage'] === true) return tab;
  return { ...tab, response: { ...(response as unknown as ProxyResponse), bodyCutForStorage: true } };
}

/**
 * Which stored answers give way when the document does not fit, by index into `tabs`: those of
 * tabs not shown in this run first, in strip order, then the others, the least recently shown
 * first. `shown` holds ids, the most recently shown last.
 */
export function giveWayOrder(tabs: readonly TabState[], shown: readonly string[]): number[] {
  const rank = new Map(shown.map((id, i) => [id, i]));
  const rankOf = (i: number) => rank.get(tabs[i].id) ?? -1;
  return tabs
    .map((_, i) => i)
    .filter((i) => isObject(tabs[i]) && isObject(tabs[i].response))
    .sort((a, b) => rankOf(a) - rankOf(b) || a - b);
}

function isQuotaExceeded(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'QuotaExceededError' || name === 'NS_ERROR_DOM_QUOTA_REACHED' || (error as { code?: unknown } | null)?.code === 22;
}

/** One stored secret value and where it goes back. */
interface SecretSlot {
  slot: string;
  stored: string;
  header: boolean;
  assign(value: string): void;
}

type SlotKind = 'auth' | 'header' | 'response-body' | 'response-header';
const slotOf = (tabId: unknown, kind: SlotKind, name: string) => `${String(tabId)}\n${kind}\n${name}`;

function protectedSlots(doc: PersistedTabs): SecretSlot[] {
  const out: SecretSlot[] = [];
  for (const tab of doc.tabs) {
    if (!isObject(tab)) continue;
    const auth = tab.auth as unknown;
    if (isObject(auth)) {
      for (const field of AUTH_SECRET_FIELDS) {
        const stored = auth[field];
        if (isProtected(stored)) {
          out.push({ slot: slotOf(tab.id, 'auth', field), stored, header: false, assign: (v) => (auth[field] = v) });
        }
      }
    }
    const response = isObject(tab.response) ? (tab.response as unknown as Fields) : undefined;
    if (!response) continue;
    const headers = response['allRequestHeaders'];
    if (isObject(headers)) {
      for (const [name, stored] of Object.entries(headers)) {
        if (isProtected(stored)) {
          out.push({ slot: slotOf(tab.id, 'header', name), stored, header: true, assign: (v) => (headers[name] = v) });
        }
      }
    }
    const body = response['body'];
    if (isProtected(body)) {
      out.push({ slot: slotOf(tab.id, 'response-body', ''), stored: body, header: false, assign: (v) => (response['body'] = v) });
    }
    const received = response['headers'];
    if (isObject(received)) {
      for (const [name, stored] of Object.entries(received)) {
        if (isProtected(stored)) {
          out.push({ slot: slotOf(tab.id, 'response-header', name), stored, header: false, assign: (v) => (received[name] = v) });
        }
      }
    }
  }
  return out;
}

/**
 * Persists the tabs under `quillon_tabs`, keeping every secret only in protected form. Protection is
 * asynchronous, so the stored document is restored by the app initialiser before the tabs service
 * reads it, and writes run one after another in the order they were made.
 */
@Injectable({ providedIn: 'root' })
export class TabsStorage {
  private readonly storage = inject(LOCAL_STORAGE);
  private readonly vault = inject(SecretVault);
  private readonly context = inject(RequestContextService);

  private initial: PersistedTabs | null | undefined;
  /** Protected values whose key is unavailable in this run: written back as they were, not as empties. */
  private readonly preserved = new Map<string, string>();
  /** The last protected form of each slot, so unchanged values are not sealed again on every write. */
  private readonly sealed = new Map<string, { plain: string; sealed: string }>();
  /** Header slots once protected stay protected, even after the tab's authentication changes. */
  private readonly secretHeaderSlots = new Set<string>();
  private queue: Promise<void> = Promise.resolve();
  /** Tab ids in the order they were last shown, the latest last. */
  private shown: string[] = [];
  /** Documents at least this long did not fit before, so they are not tried again. */
  private tooLong = Number.POSITIVE_INFINITY;
  private readonly _answersGaveWay = signal(false);
  /** Some answers were left out of the stored tabs in this run, for want of room. */
  readonly answersGaveWay = this._answersGaveWay.asReadonly();

  /** Reads the stored document and turns its protected values back; never fails. */
  async restore(): Promise<void> {
    const doc = this.readStored();
    try {
      if (doc) {
        const slots = protectedSlots(doc);
        const opened = await Promise.all(slots.map((s) => this.vault.unprotect(s.stored)));
        slots.forEach((s, i) => this.apply(s, opened[i]));
      }
    } catch {
      // Whatever could not be turned back reads as empty and is kept as stored.
      if (doc) for (const s of protectedSlots(doc)) this.apply(s, { status: 'unavailable' });
    }
    this.initial = doc;
  }

  /** The restored document, once. Without a restore, protected values read as empty and are kept as stored. */
  takeInitial(): PersistedTabs | null {
    let doc = this.initial;
    if (doc === undefined) {
      doc = this.readStored();
      if (doc) for (const s of protectedSlots(doc)) this.apply(s, { status: 'unavailable' });
    }
    this.initial = null;
    return doc;
  }

  /** Stores the tabs as they are now; protection finishes later, and writes keep their order. */
  write(tabs: readonly TabState[], activeId: string): void {
    const open = new Set(tabs.map((tab) => tab?.id));
    this.shown = [...this.shown.filter((id) => id !== activeId && open.has(id)), ...(open.has(activeId) ? [activeId] : [])];
    const shown = this.shown;
    const copy = truncateTabsForStorage(tabs);
    const headerNames = tabs.map((tab) => this.credentialHeaderNames(tab));
    this.queue = this.queue
      .then(async () => {
        await this.seal(copy, headerNames);
        this.store(copy, activeId, shown);
      })
      .catch(() => {
        // Storage unavailable, or the tabs do not fit even without their answers: the previous document stays.
      });
  }

  /** Settles when every write made so far has finished. */
  whenWritten(): Promise<void> {
    return this.queue;
  }

  /**
   * Writes the document; when it does not fit, stored answers give way one at a time, in
   * `giveWayOrder`, and their tabs are stored as not kept. Requests, names and order always stay.
   */
  private store(copy: TabState[], activeId: string, shown: readonly string[]): void {
    if (!this.storage) return;
    // Each tab's text once: only a tab that gives way is written out again.
    const pieces = copy.map((tab) => JSON.stringify(tab));
    const order = giveWayOrder(copy, shown);
    for (let next = 0; ; next++) {
      const text = `{"tabs":[${pieces.join(',')}],"activeId":${JSON.stringify(activeId)}}`;
      if (text.length < this.tooLong) {
        try {
          this.storage.setItem(TABS_KEY, text);
          if (next > 0) this._answersGaveWay.set(true);
          return;
        } catch (error) {
          if (!isQuotaExceeded(error)) throw error;
          this.tooLong = text.length;
        }
      }
      if (next === order.length) throw new Error('The tabs do not fit in local storage');
      const i = order[next];
      copy[i] = { ...copy[i], response: null, responseNotKept: true };
      pieces[i] = JSON.stringify(copy[i]);
    }
  }

  private readStored(): PersistedTabs | null {
    try {
      return readPersistedTabs(this.storage?.getItem(TABS_KEY));
    } catch {
      return null;
    }
  }

  private apply(s: SecretSlot, opened: Unprotected): void {
    if (s.header) this.secretHeaderSlots.add(s.slot);
    switch (opened.status) {
      case 'ok':
        s.assign(opened.value);
        this.sealed.set(s.slot, { plain: opened.value, sealed: s.stored });
        break;
      case 'plain':
        s.assign(opened.value);
        break;
      case 'unavailable':
        s.assign('');
        this.preserved.set(s.slot, s.stored);
        break;
      default:
        s.assign('');
    }
  }

  private async seal(copy: TabState[], headerNames: ReadonlySet<string>[]): Promise<void> {
    const seen = new Set<string>();
    const jobs: Promise<void>[] = [];
    /** Tabs whose response could not be stored protected. */
    const lost = new Set<number>();
    /** Seals one value in place; `failed` runs when it could not be protected and was not stored. */
    const sealInto = (target: Fields, name: string, slot: string, failed?: () => void) => {
      const plain = target[name];
      if (typeof plain !== 'string') return;
      seen.add(slot);
      jobs.push(
        this.sealSlot(slot, plain).then((value) => {
          target[name] = value ?? '';
          if (value === null) failed?.();
        }),
      );
    };
    copy.forEach((tab, i) => {
      if (!isObject(tab)) return;
      if (isObject(tab.auth)) {
        for (const field of AUTH_SECRET_FIELDS) sealInto(tab.auth as unknown as Fields, field, slotOf(tab.id, 'auth', field));
      }
      if (!isObject(tab.response)) return;
      const response = tab.response as unknown as Fields;
      const notKept = () => lost.add(i);
      const headers = response['allRequestHeaders'];
      if (isObject(headers)) {
        for (const name of Object.keys(headers)) {
          const slot = slotOf(tab.id, 'header', name);
          if (headerNames[i].has(name.toLowerCase()) || this.secretHeaderSlots.has(slot)) {
            this.secretHeaderSlots.add(slot);
            sealInto(headers, name, slot);
          }
        }
      }
      // What the server sent back can echo any credential, so the whole answer is kept protected.
      sealInto(response, 'body', slotOf(tab.id, 'response-body', ''), notKept);
      const received = response['headers'];
      if (isObject(received)) {
        for (const name of Object.keys(received)) sealInto(received, name, slotOf(tab.id, 'response-header', name), notKept);
      }
    });
    await Promise.all(jobs);
    // A response that cannot be stored protected stays in this page's memory only, and the tab says so.
    copy.forEach((tab, i) => {
      if (!isObject(tab) || !isObject(tab.response)) return;
      if (lost.has(i)) copy[i] = { ...tab, response: null, responseNotKept: true };
      else delete tab.responseNotKept;
    });
    for (const map of [this.preserved, this.sealed]) for (const slot of map.keys()) if (!seen.has(slot)) map.delete(slot);
    for (const slot of this.secretHeaderSlots) if (!seen.has(slot)) this.secretHeaderSlots.delete(slot);
  }

  /** The protected form of one value, or null when it cannot be made; never the value itself. */
  private async sealSlot(slot: string, plain: string): Promise<string | null> {
    if (plain === '') return this.preserved.get(slot) ?? '';
    this.preserved.delete(slot);
    const last = this.sealed.get(slot);
    if (last && last.plain === plain) return last.sealed;
    const sealed = await this.vault.protect(plain);
    if (sealed === null) {
      this.sealed.delete(slot);
      return null;
    }
    this.sealed.set(slot, { plain, sealed });
    return sealed;
  }

  /**
   * Lower-cased names of the headers that carry credentials in a response of this tab: Authorization,
   * and the header of an API-key authentication, the tab's own or the one its collection chain gives.
   */
  private credentialHeaderNames(tab: TabState): ReadonlySet<string> {
    const names = new Set(['authorization']);
    if (!isObject(tab)) return names;
    try {
      const { effective, substitute } = this.context.of(tab.collectionId, tab.skippedCollectionIds ?? []);
      const add = (auth: AuthConfig | undefined) => {
        if (!isObject(auth) || auth.type !== 'apikey' || (auth.addTo ?? 'header') !== 'header' || !auth.key) return;
        names.add(auth.key.toLowerCase());
        names.add(substitute(auth.key).toLowerCase());
      };
      add(tab.auth);
      if (tab.inheritAuth) add(effective?.auth);
    } catch {
      // A tab too damaged to read keeps only the Authorization header protected.
    }
    return names;
  }
}
