import { Route } from '@angular/router';
import { routes } from './app.routes';
import { RequestEditorComponent } from './pages/request-editor/request-editor.component';

describe('routes', () => {
  it('has one empty-path route that loads the request editor on demand', async () => {
    expect(routes).toHaveLength(1);
    const [route] = routes as [Route];
    expect(route.path).toBe('');
    expect(route.component).toBeUndefined();
    expect(await (route.loadComponent as () => Promise<unknown>)()).toBe(RequestEditorComponent);
  });
});
