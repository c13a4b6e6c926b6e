import { TabState } from '../core/models';

/** A saved request with unsaved edits; never-saved tabs are not worth asking about. */
export function isUnsavedTab(tab: TabState): boolean {
  return tab.dirty && !!tab.requestId;
}

export function countUnsaved(tabs: readonly TabState[]): number {
  return tabs.filter(isUnsavedTab).length;
}

/** "1 tab has …", "2 tabs have …", "1 other tab has …". */
export function unsavedCountMessage(n: number, noun: ' tab' | ' other tab', rest: string): string {
  return `${n}${noun}${n > 1 ? 's have' : ' has'}${rest}`;
}

export function closeTabMessage(name: string): string {
  return `"${name}" has unsaved changes. Close anyway?`;
}

export function closeAllMessage(n: number): string {
  return unsavedCountMessage(n, ' tab', ' unsaved changes. Close all anyway?');
}

export function closeOthersMessage(n: number): string {
  return unsavedCountMessage(n, ' other tab', ' unsaved changes. Close anyway?');
}

/** Close all but pinned, to the right, to the left. */
export function closeSomeMessage(n: number): string {
  return unsavedCountMessage(n, ' tab', ' unsaved changes. Close anyway?');
}
