import { HttpErrorResponse, HttpInterceptorFn } from '@angular/common/http';
import { catchError, throwError } from 'rxjs';
import { ApiError, apiErrorMessage } from './api-error';

/** Turns every failed call into an `ApiError` and writes one line to the developer console; never retries. */
export const httpErrorInterceptor: HttpInterceptorFn = (req, next) =>
  next(req).pipe(
    catchError((failure: unknown) => {
      const status = failure instanceof HttpErrorResponse ? failure.status : 0;
      const errorBody = failure instanceof HttpErrorResponse ? failure.error : failure;
      const transportMessage = failure instanceof Error || failure instanceof HttpErrorResponse ? failure.message : undefined;
      const message = apiErrorMessage(errorBody, transportMessage);
      console.error(`[HTTP ${status}] ${message}`);
      return throwError(() => new ApiError(message, status, errorBody));
    }),
  );
