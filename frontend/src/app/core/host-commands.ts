import { ShellBridge } from './tokens';

// Every command and event the page uses on the desktop host's page bridge, under the host's full
// names: what a host maintainer must keep answering and granting.

/** The save path: the native save dialog, then a byte or a text write of the chosen file. */
export const SAVE_DIALOG_COMMAND = 'plugin:dialog|save';
export const WRITE_BYTES_COMMAND = 'plugin:fs|write_file';
export const WRITE_TEXT_COMMAND = 'plugin:fs|write_text_file';

/** The window shell's commands the frame uses. */
export const WINDOW_COMMANDS = {
  isMaximized: 'plugin:window|is_maximized',
  minimize: 'plugin:window|minimize',
  maximize: 'plugin:window|maximize',
  unmaximize: 'plugin:window|unmaximize',
  close: 'plugin:window|close',
  listen: 'plugin:event|listen',
} as const;

/** Shows the main window, which the host keeps hidden until the page has drawn. */
export const SHOW_MAIN_WINDOW = 'show_main_window';

export const UPDATE_COMMANDS = {
  check: 'plugin:updater|check',
  downloadAndInstall: 'plugin:updater|download_and_install',
  appVersion: 'plugin:app|version',
  stopBackend: 'stop_backend',
} as const;

/** Events the page listens to through `WINDOW_COMMANDS.listen`. */
export const RESIZE_EVENT = 'shell://resize';
/** The host started the back-end service again after it ended by itself. */
export const BACKEND_RESTARTED_EVENT = 'backend://restarted';

/** The bridge's members beside `invoke`: the page's window and the callbacks that events and progress reach. */
export interface BridgeWithCallbacks extends ShellBridge {
  metadata?: { currentWindow?: { label?: unknown } };
  transformCallback?: (fn: (data: unknown) => void, once?: boolean) => number;
}
