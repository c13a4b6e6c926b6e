import { HttpErrorResponse, HttpInterceptorFn } from '@angular/common/http';
import { catchError, throwError } from 'rxjs';
import { ApiError, apiErrorMessage } from './api-error';

/** A call that reads its answer as text or bytes gets its error body parsed as a JSON call would: its text when it is not JSON. */
function errorBodyOf(responseType: string, body: unknown): unknown {
  if (responseType === 'arraybuffer' && body instanceof ArrayBuffer) body = new TextDecoder().decode(body);
  if ((responseType !== 'text' && responseType !== 'arraybuffer') || typeof body !== 'string') return body;
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

/** Turns every failed call into an `ApiError` and writes one line to the developer console; never retries. */
export const httpErrorInterceptor: HttpInterceptorFn = (req, next) =>
  next(req).pipe(
    catchError((failure: unknown) => {
      const status = failure instanceof HttpErrorResponse ? failure.status : 0;
      const errorBody = failure instanceof HttpErrorResponse ? errorBodyOf(req.responseType, failure.error) : failure;
      const transportMessage = failure instanceof Error || failure instanceof HttpErrorResponse ? failure.message : undefined;
      const message = apiErrorMessage(errorBody, transportMessage);
      console.error(`[HTTP ${status}] ${message}`);
      return throwError(() => new ApiError(message, status, errorBody));
    }),
  );
