import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { DialogDirective } from './dialog.directive';
import { MenuDirective } from './menu.directive';

@Component({
  imports: [MenuDirective, DialogDirective],
  template: `
    @if (menuOpen()) {
      <div class="my-menu" appMenu [closeOnEscape]="escape()" [closeOnContextMenu]="rightClick()" (dismissed)="dismissed('menu')">
        <button type="button">Item</button>
      </div>
    }
    @if (dialogOpen()) {
      <div class="my-box" appDialog [closeOnEscape]="escape()" [dim]="0.4" [blur]="2" (dismissed)="dismissed('dialog')">Box</div>
    }
  `,
})
class HostComponent {
  readonly menuOpen = signal(false);
  readonly dialogOpen = signal(false);
  readonly escape = signal(false);
  readonly rightClick = signal(false);
  readonly log: string[] = [];

  dismissed(what: string): void {
    this.log.push(what);
  }
}

function setup(open: 'menu' | 'dialog', escape: boolean, rightClick = false) {
  const fixture = TestBed.createComponent(HostComponent);
  const host = fixture.componentInstance;
  host.escape.set(escape);
  host.rightClick.set(rightClick);
  (open === 'menu' ? host.menuOpen : host.dialogOpen).set(true);
  fixture.detectChanges();
  const el = fixture.nativeElement as HTMLElement;
  const backdrop = el.querySelector<HTMLElement>(open === 'menu' ? '.app-menu-backdrop' : '.app-dialog-backdrop')!;
  return { fixture, host, el, backdrop };
}

const escapeKey = (init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init });
  document.dispatchEvent(event);
  return event;
};

describe('overlay primitives', () => {
  it.each<['menu' | 'dialog', string]>([
    ['menu', '.my-menu'],
    ['dialog', '.my-box'],
  ])('a %s puts its backdrop just before itself, is dismissed by a click on it, and takes it away when it closes', (open, box) => {
    const { fixture, host, el, backdrop } = setup(open, false);
    expect(backdrop.nextElementSibling).toBe(el.querySelector(box));
    el.querySelector<HTMLElement>(box)!.click();
    expect(host.log).toEqual([]);
    backdrop.click();
    expect(host.log).toEqual([open]);
    (open === 'menu' ? host.menuOpen : host.dialogOpen).set(false);
    fixture.detectChanges();
    expect(backdrop.isConnected).toBe(false);
  });

  it.each<['menu' | 'dialog', boolean]>([
    ['menu', true],
    ['menu', false],
    ['dialog', true],
    ['dialog', false],
  ])('a %s with closeOnEscape %s: Escape on the document, with or without Ctrl, keeping its default', (open, escape) => {
    const { host } = setup(open, escape);
    expect([escapeKey(), escapeKey({ ctrlKey: true })].map((e) => e.defaultPrevented)).toEqual([false, false]);
    escapeKey({ key: 'Enter' } as KeyboardEventInit);
    expect(host.log).toEqual(escape ? [open, open] : []);
  });

  it.each<[boolean, boolean]>([
    [true, true],
    [false, false],
  ])('a right click on a menu backdrop with closeOnContextMenu %s dismisses: %s', (rightClick, dismisses) => {
    const { host, backdrop } = setup('menu', false, rightClick);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    backdrop.dispatchEvent(event);
    expect(host.log).toEqual(dismisses ? ['menu'] : []);
    expect(event.defaultPrevented).toBe(dismisses);
  });

  it('dims the dialog backdrop as asked', () => {
    const { backdrop } = setup('dialog', false);
    expect(backdrop.style.background).toContain('0.4');
  });
});
