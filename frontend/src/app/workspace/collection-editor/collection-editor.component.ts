import { ChangeDetectionStrategy, Component, OnDestroy, OnInit, computed, effect, inject, signal, untracked } from '@angular/core';
import { CollectionService } from '../../core/collection.service';
import { GlobalVariablesService } from '../../core/global-variables.service';
import { AuthConfig, Collection, KeyValuePair } from '../../core/models';
import { sameRows } from '../../core/variables';
import { AuthEditorComponent } from '../../request/auth-editor/auth-editor.component';
import { SaveButtonComponent } from '../../shared/save-button/save-button.component';
import { EditorFrameComponent } from '../editor-frame/editor-frame.component';
import { KeyValueEditorComponent } from '../../request/key-value-editor/key-value-editor.component';
import { FlashFlag, isCtrlS } from '../flash-flag';

export type CollectionEditorTab = 'headers' | 'params' | 'auth' | 'variables' | 'inherit';

export const SAVED_LABEL_MS = 2000;

/** The fields the working copy holds, as one text: the tree rebuilds records whose own fields did not change. */
export function ownSettingsKey(c: Collection): string {
  return JSON.stringify([
    c.headers,
    c.queryParams,
    c.auth,
    c.variables,
    c.inheritHeaders,
    c.inheritQueryParams,
    c.inheritAuth,
    c.inheritVariables,
  ]);
}

/** The main-area editor of one collection's inheritable settings, with a block for the global variables. */
@Component({
  selector: 'app-collection-editor',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [EditorFrameComponent, KeyValueEditorComponent, AuthEditorComponent, SaveButtonComponent],
  templateUrl: './collection-editor.component.html',
  styleUrl: './collection-editor.component.css',
  host: { '(document:keydown)': 'onCtrlS($event)' },
})
export class CollectionEditorComponent implements OnInit, OnDestroy {
  protected readonly collectionService = inject(CollectionService);
  private readonly globalVarsService = inject(GlobalVariablesService);

  readonly activeTab = signal<CollectionEditorTab>('headers');
  private readonly saveFlag = new FlashFlag(SAVED_LABEL_MS);
  private readonly globalSaveFlag = new FlashFlag(SAVED_LABEL_MS);
  readonly saveSuccess = this.saveFlag.on;
  readonly globalSaveSuccess = this.globalSaveFlag.on;
  /** The block's own load has answered; until then its list is only a seed and must not be saved. */
  readonly globalsLoaded = signal(false);

  readonly collection = computed<Collection | null>(() => {
    const id = this.collectionService.selectedCollectionId();
    if (id === null) return null;
    return this.collectionService.allCollectionsFlat().find((c) => c.id === id) ?? null;
  });
  readonly isSubCollection = computed(() => !!this.collection()?.parentId);

  readonly headers = signal<KeyValuePair[]>([]);
  readonly queryParams = signal<KeyValuePair[]>([]);
  readonly variables = signal<KeyValuePair[]>([]);
  readonly auth = signal<AuthConfig>({ type: 'none' });
  readonly inheritHeaders = signal(true);
  readonly inheritQueryParams = signal(true);
  readonly inheritAuth = signal(true);
  readonly inheritVariables = signal(true);
  /** Seeded from the service, so a failed load never leaves an empty list to save over the stored one. */
  readonly globalVariables = signal<KeyValuePair[]>(this.globalVarsService.variables());

  protected readonly tabs: readonly { id: CollectionEditorTab; label: string }[] = [
    { id: 'headers', label: 'Headers' },
    { id: 'params', label: 'Params' },
    { id: 'auth', label: 'Auth' },
    { id: 'variables', label: 'Variables' },
    { id: 'inherit', label: 'Inherit' },
  ];

  private loadedId: string | null = null;
  private loadedKey = '';
  /** The save on its way: what it sent, so edits typed meanwhile are told from it. */
  private inFlight: { id: string; sentKey: string } | null = null;
  private destroyed = false;
  private lastAllVariables: KeyValuePair[] = [];

  constructor() {
    effect(() => {
      const c = this.collection();
      if (!c) return;
      // Ancestors of any changed node get new records; only an own change replaces unsaved edits.
      if (c.id === this.loadedId && ownSettingsKey(c) === this.loadedKey) return;
      untracked(() => {
        // The answer to a save made before the latest edits: those edits stay, as a draft does.
        if (this.typedSinceSave(c.id)) this.loadedKey = ownSettingsKey(c);
        else this.loadFromCollection();
      });
    });
    effect(() => {
      if (this.collection() && !this.isSubCollection() && untracked(this.activeTab) === 'inherit') this.activeTab.set('headers');
    });
  }

  ngOnInit(): void {
    this.globalVarsService.load().subscribe({
      next: () => {
        if (this.destroyed) return;
        this.globalVariables.set(this.globalVarsService.variables());
        this.globalsLoaded.set(true);
      },
      error: (err: unknown) => console.error('Failed to load global variables', err),
    });
  }

  ngOnDestroy(): void {
    this.destroyed = true;
    this.saveFlag.dispose();
    this.globalSaveFlag.dispose();
  }

  /**
   * Keyed by name: the enabled global rows, then the enabled working rows, each replacing the row of
   * its key in place. A later collection row thus wins over an earlier one, as it does in a send.
   */
  get allVariables(): KeyValuePair[] {
    const byKey = new Map<string, KeyValuePair>();
    for (const row of [...this.globalVariables(), ...this.variables()]) if (row.enabled) byKey.set(row.key, row);
    const next = [...byKey.values()];
    // The same list while nothing changed, so the tables' bindings stay stable between checks.
    if (!sameRows(next, this.lastAllVariables)) this.lastAllVariables = next;
    return this.lastAllVariables;
  }

  loadFromCollection(): void {
    const c = this.collection();
    if (!c) return;
    this.loadedId = c.id;
    this.loadedKey = ownSettingsKey(c);
    // The tables edit into new rows and lists, so the stored ones are shown as they are.
    this.headers.set(c.headers);
    this.queryParams.set(c.queryParams);
    this.variables.set(c.variables);
    this.auth.set(c.auth ?? { type: 'none' });
    this.inheritHeaders.set(c.inheritHeaders);
    this.inheritQueryParams.set(c.inheritQueryParams);
    this.inheritAuth.set(c.inheritAuth);
    this.inheritVariables.set(c.inheritVariables);
  }

  /** The working copy as a record of the collection. */
  private working(c: Collection): Collection {
    return {
      ...c,
      headers: this.headers(),
      queryParams: this.queryParams(),
      variables: this.variables(),
      auth: this.auth(),
      inheritHeaders: this.inheritHeaders(),
      inheritQueryParams: this.inheritQueryParams(),
      inheritAuth: this.inheritAuth(),
      inheritVariables: this.inheritVariables(),
    };
  }

  /** A save of this collection is on its way and the fields have changed since it was sent. */
  private typedSinceSave(id: string): boolean {
    const c = this.collection();
    return this.inFlight?.id === id && !!c && c.id === id && ownSettingsKey(this.working(c)) !== this.inFlight.sentKey;
  }

  save(): void {
    const c = this.collection();
    if (!c) return;
    const update = this.working(c);
    const sent = { id: c.id, sentKey: ownSettingsKey(update) };
    this.inFlight = sent;
    this.collectionService.updateCollection(update).subscribe({
      next: () => {
        const typed = this.typedSinceSave(c.id);
        if (this.inFlight === sent) this.inFlight = null;
        if (this.destroyed) return;
        if (typed) {
          // The tree already holds the answer: the fields, newer than it, stay unsaved.
          const now = this.collection();
          if (now?.id === c.id) this.loadedKey = ownSettingsKey(now);
          return;
        }
        // The fields show the collection as the service answered it.
        if (this.collection()?.id === c.id) this.loadFromCollection();
        this.saveFlag.raise();
      },
      error: (err: unknown) => {
        if (this.inFlight === sent) this.inFlight = null;
        console.error('Failed to save collection', err);
      },
    });
  }

  saveGlobalVars(): void {
    if (!this.globalsLoaded()) return;
    this.globalVarsService.save(this.globalVariables()).subscribe({
      next: () => {
        if (!this.destroyed) this.globalSaveFlag.raise();
      },
      error: (err: unknown) => console.error('Failed to save global variables', err),
    });
  }

  onCtrlS(event: KeyboardEvent): void {
    if (!isCtrlS(event, true)) return;
    event.preventDefault();
    this.save();
  }

  protected checked(event: Event): boolean {
    return (event.target as HTMLInputElement).checked;
  }

  close(): void {
    this.collectionService.selectedCollectionId.set(null);
  }
}
