import { Injectable, inject } from '@angular/core';
import { CollectionService } from './collection.service';
import { EnvironmentService } from './environment.service';
import { GlobalVariablesService } from './global-variables.service';
import { RequestContext, requestContext } from './request-context';

/** The request context from the live collections, active environment and globals. */
@Injectable({ providedIn: 'root' })
export class RequestContextService {
  private readonly collections = inject(CollectionService);
  private readonly environments = inject(EnvironmentService);
  private readonly globals = inject(GlobalVariablesService);

  /** Reads the services' signals, so a `computed` around it follows every change they make. */
  of(collectionId: string | null | undefined, skippedCollectionIds: readonly string[] = []): RequestContext {
    return requestContext({
      collections: this.collections.allCollectionsFlat(),
      collectionId,
      skippedCollectionIds,
      environmentVariables: this.environments.active()?.variables ?? [],
      globals: this.globals.variables(),
    });
  }
}
