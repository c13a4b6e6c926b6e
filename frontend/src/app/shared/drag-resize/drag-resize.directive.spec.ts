import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { DragMove, DragResizeDirective } from './drag-resize.directive';

@Component({
  imports: [DragResizeDirective],
  template: `@if (shown()) {
    <div class="handle" appDragResize (dragStart)="log.push('start')" (dragMove)="moves.push($event)" (dragEnd)="log.push('end')"></div>
  }`,
})
class HostComponent {
  readonly shown = signal(true);
  readonly log: string[] = [];
  readonly moves: DragMove[] = [];
}

describe('DragResizeDirective', () => {
  function render() {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    const handle = () => fixture.nativeElement.querySelector('.handle') as HTMLElement;
    return { fixture, host: fixture.componentInstance, handle };
  }
  const add = () => vi.spyOn(document, 'addEventListener');

  it('reports travel from the press while a drag runs, and nothing before or after', () => {
    const { host, handle } = render();
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 5 }));
    const press = new MouseEvent('mousedown', { clientX: 100, clientY: 50, cancelable: true });
    handle().dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 130, clientY: 40 }));
    document.dispatchEvent(new MouseEvent('mouseup'));
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }));
    expect(host.log).toEqual(['start', 'end']);
    expect(host.moves).toEqual([{ dx: 30, dy: -10, clientX: 130, clientY: 40 }]);
  });

  it('listens to the document only during a drag, and lets go when destroyed mid-drag', () => {
    const spy = add();
    const { fixture, host, handle } = render();
    expect(spy.mock.calls.map((c) => c[0])).not.toContain('mousemove');
    const remove = vi.spyOn(document, 'removeEventListener');
    handle().dispatchEvent(new MouseEvent('mousedown', { clientX: 0 }));
    expect(spy.mock.calls.map((c) => c[0])).toContain('mousemove');
    host.shown.set(false);
    fixture.detectChanges();
    expect(remove.mock.calls.map((c) => c[0])).toEqual(expect.arrayContaining(['mousemove', 'mouseup']));
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 10 }));
    expect(host.moves).toEqual([]);
    expect(host.log).toEqual(['start']);
    vi.restoreAllMocks();
  });
});
