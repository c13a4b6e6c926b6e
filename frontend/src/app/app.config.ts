import { ApplicationConfig, provideZoneChangeDetection } from '@angular/core';

// Angular 21 defaults to zoneless; this app loads zone.js and relies on it.
export const applicationConfig: ApplicationConfig = {
  providers: [provideZoneChangeDetection({ eventCoalescing: true })],
};
