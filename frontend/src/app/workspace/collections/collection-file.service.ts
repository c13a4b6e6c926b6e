import { DOCUMENT } from '@angular/common';
import { Injectable, inject, signal } from '@angular/core';
import { firstValueFrom } from 'rxjs';
import { CollectionService } from '../../core/collection.service';
import { Collection } from '../../core/models';
import { FileSaveService, SaveFilter } from '../../core/file-save.service';
import { RequestService } from '../../core/request.service';
import {
  ALL_COLLECTIONS_FILE_NAME,
  CollectionExportFile,
  ImportTally,
  allCollectionsDocument,
  collectionDocument,
  countImportRequests,
  entryLabel,
  exportFailedText,
  exportFileName,
  exportText,
  importDoneText,
  importFailedText,
  importedChildEntries,
  importedCollectionEntries,
  importedCollectionName,
  importedLooseEntries,
  importedRequest,
  importedRequestEntries,
  importedSettings,
  newImportTally,
  parseImportText,
} from './collection-file';

const JSON_FILTER: SaveFilter = { name: 'JSON', extensions: ['json'] };

export interface ImportStatus {
  state: 'running' | 'done' | 'failed';
  text: string;
}

/** A running import: its tally, the entry now being created (for a failure line) and the progress line. */
interface ImportRun {
  tally: ImportTally;
  at: string | null;
  total: number;
  show: () => void;
}

/** Why an import or an export stopped: the text of the refused call, else what was wrong in the file. */
function failureReason(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Export and import of collection files for the collections panel, which provides it: the panel
 * shows `status` while it lives.
 */
@Injectable()
export class CollectionFileService {
  private readonly collectionService = inject(CollectionService);
  private readonly requestService = inject(RequestService);
  private readonly fileSave = inject(FileSaveService);
  private readonly document = inject(DOCUMENT);

  private readonly state = signal<ImportStatus | null>(null);
  /** The status line of an import, or of an export that failed; null when there is none to show. */
  readonly status = this.state.asReadonly();

  dismissStatus(): void {
    this.state.set(null);
  }

  // ---- export ----

  /** `col` is the row's record: the filtered copy while a filter is on. */
  async exportCollection(col: Collection): Promise<void> {
    await this.downloadJson(collectionDocument(col), exportFileName(col.name));
  }

  async exportAllCollections(): Promise<void> {
    const doc = allCollectionsDocument(this.collectionService.collections(), this.collectionService.looseRequests());
    await this.downloadJson(doc, ALL_COLLECTIONS_FILE_NAME);
  }

  /** A write the host refused is said in the status line, as an import's failure is. */
  async downloadJson(doc: CollectionExportFile, fileName: string): Promise<void> {
    const text = exportText(doc);
    try {
      await this.fileSave.saveTextToFile(text, fileName, 'application/json', JSON_FILTER);
    } catch (err) {
      console.error('Export failed', err);
      this.state.set({ state: 'failed', text: exportFailedText(failureReason(err)) });
    }
  }

  // ---- import ----

  triggerImport(): void {
    const input = this.document.createElement('input');
    input.type = 'file';
    input.accept = '.json';
    input.style.display = 'none';
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      input.remove();
      if (file) void this.importFile(file);
    });
    this.document.body.appendChild(input);
    input.click();
  }

  /**
   * One call at a time, depth first, then the loose requests. The first failure stops it and is
   * named with its entry; what was created before it stays.
   */
  async importFile(file: Blob): Promise<void> {
    const tally = newImportTally();
    const run: ImportRun = { tally, at: null, total: 0, show: () => undefined };
    run.show = () => this.state.set({ state: 'running', text: `Importing… ${tally.requests} of ${run.total} requests` });
    this.state.set({ state: 'running', text: 'Importing…' });
    try {
      const doc = parseImportText(await file.text());
      const collections = importedCollectionEntries(doc);
      const loose = importedLooseEntries(doc);
      run.total = countImportRequests(doc);
      run.show();
      for (const [i, entry] of collections.entries())
        await this.importCollectionData(entry, undefined, run, entryLabel('collection', entry, i));
      for (const [i, entry] of loose.entries()) {
        run.at = entryLabel('loose request', entry, i);
        const created = await firstValueFrom(this.requestService.save(importedRequest(entry, null, new Date().toISOString(), tally)));
        this.collectionService.addLooseRequest(created);
        tally.requests++;
        run.show();
      }
      this.state.set({ state: 'done', text: importDoneText(tally) });
    } catch (err) {
      console.error('Import failed', err);
      this.state.set({ state: 'failed', text: importFailedText(run.at, failureReason(err), tally) });
    }
  }

  async importCollectionData(
    entry: Record<string, unknown>,
    parentId: string | undefined,
    run: ImportRun = { tally: newImportTally(), at: null, total: 0, show: () => undefined },
    label = entryLabel('collection', entry, 0),
  ): Promise<void> {
    const { tally } = run;
    run.at = label;
    const created = await firstValueFrom(this.collectionService.create(importedCollectionName(entry), parentId));
    tally.collections++;
    const withSettings = importedSettings(entry, created, tally);
    if (withSettings) await firstValueFrom(this.collectionService.updateCollection(withSettings));
    for (const [i, request] of importedRequestEntries(entry).entries()) {
      run.at = `${entryLabel('request', request, i)} in ${label}`;
      await firstValueFrom(
        this.collectionService.createRequestInCollection(created.id, importedRequest(request, created.id, new Date().toISOString(), tally)),
      );
      tally.requests++;
      run.show();
    }
    run.at = label;
    for (const [i, child] of importedChildEntries(entry).entries()) {
      await this.importCollectionData(child, created.id, run, `${entryLabel('sub-collection', child, i)} in ${label}`);
    }
  }
}
