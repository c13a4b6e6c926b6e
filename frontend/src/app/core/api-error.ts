import type { ErrorBody } from './models';

export const UNEXPECTED_ERROR_MESSAGE = 'An unexpected error occurred';

/** What every failed call to the back-end service through the HTTP client becomes. */
export class ApiError extends Error {
  override readonly name = 'ApiError';

  constructor(
    message: string,
    /** HTTP status of the answer; 0 when the service was not reachable. */
    readonly status: number,
    /** The parsed error body, its text when it is not JSON, or the transport's failure event. */
    readonly errorBody: ErrorBody | unknown,
  ) {
    super(message);
  }
}

function textField(body: unknown, field: keyof ErrorBody): string | undefined {
  if (body === null || typeof body !== 'object') return undefined;
  const value = (body as Record<string, unknown>)[field];
  return typeof value === 'string' ? value : undefined;
}

/** The error body's `message`, else its `detail`, else the transport's message, else the fixed text. */
export function apiErrorMessage(errorBody: unknown, transportMessage: string | null | undefined): string {
  return textField(errorBody, 'message') ?? textField(errorBody, 'detail') ?? transportMessage ?? UNEXPECTED_ERROR_MESSAGE;
}
