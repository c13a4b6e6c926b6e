import { bootstrapApplication } from '@angular/platform-browser';
import { applicationConfig } from './app/app.config';
import { preloadMonacoWhenIdle } from './app/shared/code-editor/monaco-loader';
import { AppComponent } from './app/shell/app.component';

bootstrapApplication(AppComponent, applicationConfig)
  .then(() => preloadMonacoWhenIdle())
  .catch((err) => console.error(err));
