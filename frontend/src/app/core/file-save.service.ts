import { DOCUMENT } from '@angular/common';
import { Injectable, inject } from '@angular/core';
import { bytesToBase64 } from './bytes';
import { SAVE_DIALOG_COMMAND, WRITE_BYTES_COMMAND, WRITE_TEXT_COMMAND } from './host-commands';
import { SHELL_BRIDGE, WINDOW } from './tokens';

/** One entry of the host's save dialog's file-type list. */
export interface SaveFilter {
  name: string;
  extensions: string[];
}

interface SaveFilePickerOptions {
  suggestedName: string;
  types?: { description: string; accept: Record<string, string[]> }[];
}

interface WritableFileStream {
  write(data: Blob): Promise<void>;
  close(): Promise<void>;
}

type SaveFilePicker = (options: SaveFilePickerOptions) => Promise<{ createWritable(): Promise<WritableFileStream> }>;

/** The picker's options: one file type named after the extension, when the name has one. */
export function saveFilePickerOptions(fileName: string, blobType: string): SaveFilePickerOptions {
  const dot = fileName.lastIndexOf('.');
  if (dot < 0) return { suggestedName: fileName };
  const extension = fileName.slice(dot + 1);
  return {
    suggestedName: fileName,
    types: [
      {
        description: `${extension.toUpperCase()} file`,
        accept: { [blobType || 'application/octet-stream']: [`.${extension}`] },
      },
    ],
  };
}

/** The blob's bytes; through a file reader where `Blob.arrayBuffer` is missing. */
function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

/** How the download link of a plain browser is offered. */
interface LinkOptions {
  hidden: boolean;
  /** 0 revokes the URL as soon as the link is clicked. */
  revokeAfterMs: number;
}

/**
 * Writes a file the user chooses: through the desktop host's save dialog and file write, else by
 * the browser's own means. Each save completes when the file is written or the user cancelled;
 * the host's failures reach the caller, which reports them in its own words.
 */
@Injectable({ providedIn: 'root' })
export class FileSaveService {
  private readonly win = inject(WINDOW);
  private readonly document = inject(DOCUMENT);
  private readonly bridge = inject(SHELL_BRIDGE);

  /** Bytes: the host's save dialog, else the browser's save-file picker, else a download link. */
  async saveBlobToFile(blob: Blob, fileName: string): Promise<void> {
    if (this.bridge) {
      const path = await this.hostPath({ defaultPath: fileName });
      if (path === null) return;
      const bytes = new Uint8Array(await blobBytes(blob));
      await this.bridge.invoke(WRITE_BYTES_COMMAND, { path, data: bytesToBase64(bytes) });
      return;
    }
    if (await this.savedThroughPicker(blob, fileName)) return;
    this.offerLink(blob, fileName, { hidden: false, revokeAfterMs: 0 });
  }

  /** Text: the host's save dialog offering one file type, else a hidden download link. */
  async saveTextToFile(text: string, fileName: string, type: string, filter: SaveFilter): Promise<void> {
    if (this.bridge) {
      const path = await this.hostPath({ defaultPath: fileName, filters: [filter] });
      if (path === null) return;
      await this.bridge.invoke(WRITE_TEXT_COMMAND, { path, data: text });
      return;
    }
    this.offerLink(new Blob([text], { type }), fileName, { hidden: true, revokeAfterMs: 1000 });
  }

  /** The chosen path; null when the user cancelled the dialog. */
  private async hostPath(options: { defaultPath: string; filters?: SaveFilter[] }): Promise<string | null> {
    const path = await this.bridge!.invoke<string | null>(SAVE_DIALOG_COMMAND, { options });
    return path ?? null;
  }

  /** False when there is no picker or it failed other than by being cancelled. */
  private async savedThroughPicker(blob: Blob, fileName: string): Promise<boolean> {
    const picker = (this.win as unknown as { showSaveFilePicker?: SaveFilePicker }).showSaveFilePicker;
    if (typeof picker !== 'function') return false;
    try {
      const handle = await picker.call(this.win, saveFilePickerOptions(fileName, blob.type));
      const stream = await handle.createWritable();
      await stream.write(blob);
      await stream.close();
      return true;
    } catch (error) {
      return (error as { name?: unknown } | null)?.name === 'AbortError';
    }
  }

  private offerLink(blob: Blob, fileName: string, { hidden, revokeAfterMs }: LinkOptions): void {
    const url = this.win.URL.createObjectURL(blob);
    const link = this.document.createElement('a');
    link.href = url;
    link.download = fileName;
    if (hidden) link.style.display = 'none';
    this.document.body.appendChild(link);
    link.click();
    link.remove();
    if (revokeAfterMs > 0) setTimeout(() => this.win.URL.revokeObjectURL(url), revokeAfterMs);
    else this.win.URL.revokeObjectURL(url);
  }
}
