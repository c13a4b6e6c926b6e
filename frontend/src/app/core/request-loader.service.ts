import { Injectable } from '@angular/core';
import { Observable, Subject } from 'rxjs';
import { SavedRequest } from './models';

/** The channel on which the sidebar asks the request editor to open a saved request. */
@Injectable({ providedIn: 'root' })
export class RequestLoader {
  private readonly subject = new Subject<SavedRequest | null>();

  /** Without memory; a null that carries nothing comes before each request and is ignored. */
  readonly request$: Observable<SavedRequest | null> = this.subject.asObservable();

  loadRequest(request: SavedRequest): void {
    this.subject.next(null);
    this.subject.next(request);
  }
}
