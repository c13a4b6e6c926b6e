import { Routes } from '@angular/router';

/** One route: the request editor, its code fetched when the route first activates. */
export const routes: Routes = [
  {
    path: '',
    loadComponent: () => import('./pages/request-editor/request-editor.component').then((m) => m.RequestEditorComponent),
  },
];
