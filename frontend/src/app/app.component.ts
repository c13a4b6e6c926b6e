import { Component } from '@angular/core';

@Component({
  selector: 'app-root',
  template: `<main class="p-4">quillon</main>`,
})
export class AppComponent {}
