import { MonoTypeOperatorFunction, retry, timer } from 'rxjs';

/** The start-up loads wait for the back-end service: each failed call is issued again after this. */
export const LOAD_RETRY_MS = 1500;

/**
 * Issues the call again every `LOAD_RETRY_MS` until it answers; never fails to its subscriber.
 * `failed` hears of each failure, so a view can say that it is still waiting.
 */
export function untilAnswered<T>(failed?: (error: unknown) => void): MonoTypeOperatorFunction<T> {
  return retry({
    delay: (error: unknown) => {
      failed?.(error);
      return timer(LOAD_RETRY_MS);
    },
  });
}
