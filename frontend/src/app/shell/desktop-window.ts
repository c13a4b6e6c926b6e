import { BACKEND_RESTARTED_EVENT, BridgeWithCallbacks, RESIZE_EVENT, WINDOW_COMMANDS } from '../core/host-commands';
import { ShellBridge } from '../core/tokens';

/** The page's own window under the desktop host, driven through the page bridge. */
export interface DesktopWindow {
  readonly label: string;
  isMaximized(): Promise<boolean>;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  close(): Promise<void>;
  /** Calls the handler on every size change, maximising and restoring included; never ended. */
  onResized(handler: () => void): Promise<void>;
}

/** Calls the handler on every emission of the event to the target; never ended. */
async function listen(shellBridge: ShellBridge, event: string, target: Record<string, string>, handler: () => void): Promise<void> {
  const bridge = shellBridge as BridgeWithCallbacks;
  if (typeof bridge.transformCallback !== 'function') throw new Error('the page bridge takes no event handlers');
  await bridge.invoke(WINDOW_COMMANDS.listen, { event, target, handler: bridge.transformCallback(() => handler()) });
}

/** Calls the handler whenever the host has restarted the back-end service. */
export function onBackendRestarted(shellBridge: ShellBridge, handler: () => void): Promise<void> {
  return listen(shellBridge, BACKEND_RESTARTED_EVENT, { kind: 'Any' }, handler);
}

/** Throws when the bridge does not name the page's window. */
export function currentDesktopWindow(shellBridge: ShellBridge): DesktopWindow {
  const bridge = shellBridge as BridgeWithCallbacks;
  const label = bridge.metadata?.currentWindow?.label;
  if (typeof label !== 'string' || !label) throw new Error('the page bridge names no window');
  const run = async (cmd: string): Promise<void> => {
    await bridge.invoke(cmd, { label });
  };
  return {
    label,
    isMaximized: async () => (await bridge.invoke<boolean>(WINDOW_COMMANDS.isMaximized, { label })) === true,
    minimize: () => run(WINDOW_COMMANDS.minimize),
    maximize: () => run(WINDOW_COMMANDS.maximize),
    unmaximize: () => run(WINDOW_COMMANDS.unmaximize),
    close: () => run(WINDOW_COMMANDS.close),
    onResized: (handler) => listen(bridge, RESIZE_EVENT, { kind: 'Window', label }, handler),
  };
}
