import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { DialogFrameComponent } from './dialog-frame.component';

@Component({
  imports: [DialogFrameComponent],
  template: `
    @if (open()) {
      <app-dialog-frame class="my-box" heading="Rename" [closeOnEscape]="true" (dismissed)="dismissals = dismissals + 1">
        <p class="my-body">Body</p>
        @if (withFoot) {
          <button dialogFoot type="button" class="my-ok">OK</button>
        }
      </app-dialog-frame>
    }
  `,
})
class HostComponent {
  readonly open = signal(true);
  withFoot = true;
  dismissals = 0;
}

describe('DialogFrameComponent', () => {
  function setup(withFoot = true) {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.componentInstance.withFoot = withFoot;
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    return { fixture, el, box: el.querySelector<HTMLElement>('.my-box')! };
  }

  it('is a modal dialog named by its heading, with the body and the foot where they belong', () => {
    const { box } = setup();
    expect(box.getAttribute('role')).toBe('dialog');
    expect(box.getAttribute('aria-modal')).toBe('true');
    expect(box.classList).toContain('app-dialog');
    const title = box.querySelector('.dialog-head .dialog-title')!;
    expect(title.textContent).toBe('Rename');
    expect(box.getAttribute('aria-labelledby')).toBe(title.id);
    expect([...box.children].map((c) => c.className)).toEqual(['dialog-head', 'my-body', 'dialog-foot']);
    expect(box.querySelector('.dialog-foot .my-ok')).not.toBeNull();
  });

  it('leaves the foot empty without buttons for it', () => {
    const { box } = setup(false);
    expect(box.querySelector('.dialog-foot')!.childElementCount).toBe(0);
  });

  it.each([
    ['the close button', (el: HTMLElement) => el.querySelector<HTMLElement>('.dialog-close')!.click()],
    ['the backdrop', (el: HTMLElement) => el.querySelector<HTMLElement>('.app-dialog-backdrop')!.click()],
    ['Escape, where the caller allows it', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
  ])('is dismissed by %s', (_, act) => {
    const { fixture, el } = setup();
    act(el);
    expect(fixture.componentInstance.dismissals).toBe(1);
  });

  it('gives each frame a title id of its own', () => {
    const a = setup().box.getAttribute('aria-labelledby');
    const b = setup().box.getAttribute('aria-labelledby');
    expect(a).not.toBe(b);
  });
});
