import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { SaveButtonComponent } from './save-button.component';

@Component({
  imports: [SaveButtonComponent],
  template: `<app-save-button [saved]="saved()" [disabled]="disabled()" [shortcut]="shortcut()" (save)="clicks = clicks + 1" />`,
})
class HostComponent {
  readonly saved = signal(false);
  readonly disabled = signal(false);
  readonly shortcut = signal(false);
  clicks = 0;
}

describe('SaveButtonComponent', () => {
  const setup = (state: { saved?: boolean; disabled?: boolean; shortcut?: boolean }) => {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.componentInstance.saved.set(!!state.saved);
    fixture.componentInstance.disabled.set(!!state.disabled);
    fixture.componentInstance.shortcut.set(!!state.shortcut);
    fixture.detectChanges();
    const button = (fixture.nativeElement as HTMLElement).querySelector<HTMLButtonElement>('button')!;
    return { fixture, button };
  };

  it.each([
    [{}, 'Save', false],
    [{ shortcut: true }, 'SaveCtrl S', false],
    [{ saved: true, shortcut: true }, 'Saved', true],
  ])('with %o reads "%s"', (state, text, saved) => {
    const { button } = setup(state);
    expect(button.textContent!.replace(/\s+/g, '')).toBe(text.replace(/\s+/g, ''));
    expect(button.classList.contains('saved')).toBe(saved);
  });

  it('tells a click, and none while disabled', () => {
    const { fixture, button } = setup({});
    button.click();
    expect(fixture.componentInstance.clicks).toBe(1);
    fixture.componentInstance.disabled.set(true);
    fixture.detectChanges();
    expect(button.disabled).toBe(true);
    button.click();
    expect(fixture.componentInstance.clicks).toBe(1);
  });

  it('turns to "Saved" and back as its input changes', () => {
    const { fixture, button } = setup({ shortcut: true });
    fixture.componentInstance.saved.set(true);
    fixture.detectChanges();
    expect(button.textContent).toContain('Saved');
    fixture.componentInstance.saved.set(false);
    fixture.detectChanges();
    expect(button.textContent).toContain('Ctrl S');
  });
});
