import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { ApplicationConfig, inject, provideAppInitializer, provideZoneChangeDetection } from '@angular/core';
import { provideAnimationsAsync } from '@angular/platform-browser/animations/async';
import { provideRouter } from '@angular/router';
import { routes } from './app.routes';
import { httpErrorInterceptor } from './core/http-error.interceptor';
import { TabsStorage } from './core/tab-storage.service';

export const applicationConfig: ApplicationConfig = {
  providers: [
    // Angular 21 defaults to zoneless; this app loads zone.js as its polyfills and relies on it.
    provideZoneChangeDetection({ eventCoalescing: true }),
    provideRouter(routes),
    // The default (XHR) backend on purpose: it gives the parsed error bodies the interceptor reads.
    provideHttpClient(withInterceptors([httpErrorInterceptor])),
    provideAnimationsAsync(),
    // Stored secrets are turned back before the tabs service first reads its state.
    provideAppInitializer(() => inject(TabsStorage).restore()),
  ],
};
