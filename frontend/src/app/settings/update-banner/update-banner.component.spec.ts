import { TestBed } from '@angular/core/testing';
import { UpdateBannerComponent } from './update-banner.component';

interface BannerInputs {
  installing?: boolean;
  error?: string | null;
  installed?: boolean;
}

function render(inputs: BannerInputs) {
  const fixture = TestBed.createComponent(UpdateBannerComponent);
  fixture.componentRef.setInput('version', '0.2.0');
  for (const [k, v] of Object.entries(inputs)) fixture.componentRef.setInput(k, v);
  fixture.detectChanges();
  const el = fixture.nativeElement as HTMLElement;
  const strip = el.querySelector<HTMLElement>('.update-banner')!;
  const button = el.querySelector<HTMLButtonElement>('button')!;
  return { fixture, strip, button, text: el.querySelector('.update-text')!.textContent, icon: el.querySelector('i')!.className };
}

describe('UpdateBannerComponent', () => {
  it.each<[string, BannerInputs, string, string, string, boolean, boolean]>([
    ['offered', {}, ' Version 0.2.0 is available ', 'fa-circle-arrow-up', 'Install & Restart', false, false],
    ['installing', { installing: true }, ' Version 0.2.0 is available ', 'fa-circle-arrow-up', 'Installing…', true, false],
    [
      'failed',
      { error: 'signature does not verify' },
      ' Update failed: signature does not verify ',
      'fa-circle-exclamation',
      'Install & Restart',
      true,
      true,
    ],
    [
      'failed while still marked installing',
      { installing: true, error: 'x' },
      ' Update failed: x ',
      'fa-circle-exclamation',
      'Installing…',
      true,
      true,
    ],
    [
      'installed without a relaunch',
      { installed: true },
      ' Version 0.2.0 is installed: restart quillon to use it ',
      'fa-circle-check',
      'Install & Restart',
      true,
      false,
    ],
  ])('%s', (_state, inputs, text, icon, label, disabled, red) => {
    const banner = render(inputs);
    expect(banner.text).toBe(text);
    expect(banner.icon).toContain(icon);
    expect(banner.button.textContent!.trim()).toBe(label);
    expect(banner.button.disabled).toBe(disabled);
    expect(banner.strip.classList.contains('update-banner-error')).toBe(red);
  });

  it('emits install on a click of the enabled button only', () => {
    const banner = render({});
    const emitted: unknown[] = [];
    banner.fixture.componentInstance.install.subscribe(() => emitted.push(true));
    banner.button.click();
    expect(emitted).toHaveLength(1);
    banner.fixture.componentRef.setInput('installing', true);
    banner.fixture.detectChanges();
    banner.button.click();
    expect(emitted).toHaveLength(1);
  });
});
