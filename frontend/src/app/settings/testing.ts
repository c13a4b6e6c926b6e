import { ShellBridge } from '../core/tokens';
import { UPDATE_COMMANDS } from '../core/host-commands';
import { UpdateMetadata } from './update.service';

export interface FakeUpdaterBridge extends ShellBridge {
  calls: { cmd: string; args?: Record<string, unknown> }[];
}

export function updateMetadata(version: string, rid = 7): UpdateMetadata {
  return { rid, currentVersion: '0.1.2082', version, date: null, body: null, rawJson: { version } };
}

/** A page bridge whose answers are given per command; unlisted commands answer null. */
export function fakeUpdaterBridge(answers: Partial<Record<string, (args?: Record<string, unknown>) => unknown>> = {}): FakeUpdaterBridge {
  const calls: FakeUpdaterBridge['calls'] = [];
  let nextCallback = 1;
  return {
    calls,
    transformCallback: () => nextCallback++,
    async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (answer) return (await answer(args)) as T;
      return (cmd === UPDATE_COMMANDS.appVersion ? '0.1.2082' : null) as T;
    },
  } as FakeUpdaterBridge;
}
