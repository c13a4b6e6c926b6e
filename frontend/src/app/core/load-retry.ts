import { MonoTypeOperatorFunction, retry, timer } from 'rxjs';

/** The start-up loads wait for the back-end service: each failed call is issued again after this. */
export const LOAD_RETRY_MS = 1500;

/** Issues the call again every `LOAD_RETRY_MS` until it answers; never fails to its subscriber. */
export function untilAnswered<T>(): MonoTypeOperatorFunction<T> {
  return retry({ delay: () => timer(LOAD_RETRY_MS) });
}
