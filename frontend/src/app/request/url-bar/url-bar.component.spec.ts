import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { HttpMethod } from '../../core/models';
import { UrlBarComponent } from './url-bar.component';

@Component({
  imports: [UrlBarComponent],
  template: `<app-url-bar
      [method]="method"
      [url]="url"
      [dirty]="dirty"
      [sending]="sending"
      (methodChange)="method = $event"
      (urlKeyDown)="keys.push($event.key)"
      (saveRequest)="saves = saves + 1"
    />
    <div class="outside">outside</div>`,
})
class HostComponent {
  method: HttpMethod = 'GET';
  url = '';
  dirty = false;
  sending = false;
  keys: string[] = [];
  saves = 0;
}

describe('UrlBarComponent', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  const q = <T extends Element>(sel: string) => fixture.nativeElement.querySelector(sel) as T;

  beforeEach(() => {
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    fixture.detectChanges();
  });

  it('picks a method from the list and closes it on a click outside', () => {
    q<HTMLButtonElement>('.ub-method').click();
    fixture.detectChanges();
    const options = Array.from(fixture.nativeElement.querySelectorAll('[role="option"]')) as HTMLElement[];
    expect(options.map((o) => o.textContent!.trim())).toEqual(['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS']);
    expect(options[0].getAttribute('aria-selected')).toBe('true');
    options[3].click();
    fixture.detectChanges();
    expect(host.method).toBe('PATCH');
    expect(q('.ub-methods')).toBeNull();
    expect(q('.ub-method').getAttribute('aria-label')).toBe('Method: PATCH');

    q<HTMLButtonElement>('.ub-method').click();
    fixture.detectChanges();
    q<HTMLElement>('.outside').click();
    fixture.detectChanges();
    expect(q('.ub-methods')).toBeNull();
  });

  it('disables Save for a blank URL but never Send', () => {
    host.url = '   ';
    fixture.detectChanges();
    expect(q<HTMLButtonElement>('.ub-save').disabled).toBe(true);
    expect(q<HTMLButtonElement>('.ub-send').disabled).toBe(false);
    host.url = 'h';
    fixture.detectChanges();
    expect(q<HTMLButtonElement>('.ub-save').disabled).toBe(false);
  });

  it('shows the unsaved dot, and Cancel with a spinner while sending', () => {
    host.dirty = true;
    host.sending = true;
    fixture.detectChanges();
    expect(q('.ub-dirty').getAttribute('aria-label')).toBe('Unsaved changes');
    expect(q('.ub-cancel')).not.toBeNull();
    expect(q<HTMLButtonElement>('.ub-send').disabled).toBe(true);
    expect(q('.ub-send .spinner')).not.toBeNull();
  });

  it('passes on each key the field forwards once, and none that it consumed', () => {
    host.url = 'x';
    fixture.detectChanges();
    const input = q<HTMLInputElement>('app-var-input input');
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true, cancelable: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }));
    expect(host.keys).toEqual(['Enter']);
  });
});
