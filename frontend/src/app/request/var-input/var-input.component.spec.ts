import { Component } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';
import { KeyValuePair } from '../../core/models';
import { VarInputComponent, varInputParts } from './var-input.component';

const v = (key: string, value = '', enabled = true): KeyValuePair => ({ id: key, key, value, enabled });

describe('varInputParts', () => {
  const vars = [v('base', 'https://h'), v('off', 'x', false), v('base', 'second'), v('token', '')];

  it.each([
    [
      'an empty placeholder between letters',
      'a{{}}b',
      [
        ['text', 'a'],
        ['var', '{{}}', false, 'undefined'],
        ['text', 'b'],
      ],
    ],
    ['a hyphen is no word character', '{{a-b}}', [['text', '{{a-b}}']]],
    ['a disabled variable stays unresolved', '{{off}}', [['var', '{{off}}', false, 'undefined']]],
    ['resolution is case-sensitive', '{{BASE}}', [['var', '{{BASE}}', false, 'undefined']]],
    [
      'the first enabled entry counts',
      '{{base}}/x',
      [
        ['var', '{{base}}', true, '= https://h'],
        ['text', '/x'],
      ],
    ],
    ['an empty value resolves', '{{token}}', [['var', '{{token}}', true, '= ']]],
  ])('%s', (_name, text, expected) => {
    const parts = varInputParts(text, vars).map((p) => (p.type === 'text' ? [p.type, p.text] : [p.type, p.text, p.resolved, p.title]));
    expect(parts).toEqual(expected);
    expect(
      varInputParts(text, vars)
        .map((p) => p.text)
        .join(''),
    ).toBe(text);
  });
});

@Component({
  imports: [VarInputComponent],
  template: `<app-var-input
    [value]="value"
    [variables]="vars"
    placeholder="Enter"
    (valueChange)="onChange($event)"
    (blurred)="blurs = blurs + 1"
  />`,
})
class HostComponent {
  value = '';
  vars: KeyValuePair[] = [v('base', 'https://api'), v('Basic', ''), v('token', 't'), v('hidden', 'h', false)];
  changes: string[] = [];
  blurs = 0;
  onChange(text: string): void {
    this.changes.push(text);
    this.value = text;
  }
}

describe('VarInputComponent', () => {
  let fixture: ComponentFixture<HostComponent>;
  let host: HostComponent;
  let field: VarInputComponent;
  let input: HTMLInputElement;
  let forwarded: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    fixture = TestBed.createComponent(HostComponent);
    host = fixture.componentInstance;
    fixture.detectChanges();
    field = fixture.debugElement.children[0].componentInstance;
    input = fixture.nativeElement.querySelector('input');
    forwarded = [];
    field.keydown.subscribe((e) => forwarded.push(e.key));
  });

  afterEach(() => vi.useRealTimers());

  function type(text: string, caret = text.length): void {
    input.value = text;
    input.setSelectionRange(caret, caret);
    input.dispatchEvent(new Event('input'));
    fixture.detectChanges();
  }

  function key(k: string, init: KeyboardEventInit = {}): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
    input.dispatchEvent(event);
    fixture.detectChanges();
    return event;
  }

  const rows = () => Array.from(fixture.nativeElement.querySelectorAll('.vi-dd-row')) as HTMLElement[];
  const rowKeys = () => rows().map((r) => r.querySelector('.vi-dd-key')!.textContent);

  function setFromOutside(text: string): void {
    host.value = text;
    fixture.detectChanges();
  }

  function enterEdit(): void {
    field.focus();
    vi.runOnlyPendingTimers();
    fixture.detectChanges();
  }

  describe('suggestions', () => {
    beforeEach(enterEdit);

    it('offers every enabled variable after {{ and filters by prefix without case', () => {
      type('x{{');
      expect(rowKeys()).toEqual(['{{base}}', '{{Basic}}', '{{token}}']);
      type('x{{BA');
      expect(rowKeys()).toEqual(['{{base}}', '{{Basic}}']);
      type('x{{zz');
      expect(rows()).toEqual([]);
    });

    it('shows a value column only for a non-empty value', () => {
      type('{{');
      expect(rows().map((r) => r.querySelector('.vi-dd-val')?.textContent ?? null)).toEqual(['https://api', null, 't']);
    });

    it('moves the highlight with the arrows, stopping at the ends', () => {
      type('{{');
      key('ArrowUp');
      key('ArrowDown');
      key('ArrowDown');
      key('ArrowDown');
      expect(rows().findIndex((r) => r.classList.contains('active'))).toBe(2);
      expect(forwarded).toEqual([]);
    });

    it('picks with Enter, replacing a complete placeholder and keeping what follows', () => {
      type('{{ba}}/users', 4);
      const event = key('Enter');
      expect(event.defaultPrevented).toBe(true);
      expect(host.value).toBe('{{base}}/users');
      expect(input.value).toBe('{{base}}/users');
      vi.runOnlyPendingTimers();
      expect(input.selectionStart).toBe('{{base}}'.length);
      expect(forwarded).toEqual([]);
      expect(rows()).toEqual([]);
    });

    it('leaves the caret alone when typing goes on before the deferred placement', () => {
      type('{{ba');
      key('Enter');
      expect(input.selectionStart).toBe('{{base}}'.length);
      type('{{base}}/x');
      vi.runOnlyPendingTimers();
      expect(input.selectionStart).toBe('{{base}}/x'.length);
    });

    it('picks with a click on a row', () => {
      type('a/{{t');
      rows()[0].click();
      expect(host.value).toBe('a/{{token}}');
    });

    it('hides on Escape without forwarding it; Enter with the list closed is forwarded', () => {
      type('{{');
      const escape = key('Escape');
      expect(escape.defaultPrevented).toBe(false);
      expect(rows()).toEqual([]);
      key('Enter');
      key('Tab');
      expect(forwarded).toEqual(['Enter', 'Tab']);
    });
  });

  describe('undo history', () => {
    beforeEach(enterEdit);

    it('undoes and redoes typed entries and picks, never running the browser’s own undo', () => {
      type('a');
      type('a{{');
      key('Enter');
      expect(host.value).toBe('a{{base}}');
      const undo = key('z', { ctrlKey: true });
      expect(undo.defaultPrevented).toBe(true);
      expect(host.value).toBe('a{{');
      key('z', { ctrlKey: true });
      key('z', { ctrlKey: true });
      key('z', { ctrlKey: true });
      expect(host.value).toBe('');
      key('y', { ctrlKey: true });
      key('Z', { ctrlKey: true, shiftKey: true });
      expect(host.value).toBe('a{{');
      key('y', { ctrlKey: true });
      key('y', { ctrlKey: true });
      expect(host.value).toBe('a{{base}}');
      expect(forwarded).toEqual([]);
    });

    it('gives a text shown before its own history back', () => {
      type('one');
      type('one!');
      setFromOutside('other');
      key('z', { ctrlKey: true });
      expect(input.value).toBe('other');
      setFromOutside('one!');
      key('z', { ctrlKey: true });
      expect(host.value).toBe('one');
    });

    it('keeps newer keys and the caret when the host hands earlier texts back late', () => {
      const emitted: string[] = [];
      field.valueChange.subscribe((t) => emitted.push(t));
      host.onChange = (text: string) => host.changes.push(text); // the host echoes only later
      for (const text of ['h', 'ht', 'htt', 'http']) type(text, 2);
      input.setSelectionRange(2, 2);
      for (const late of ['h', 'htt']) {
        setFromOutside(late);
        expect(input.value).toBe('http');
        expect(input.selectionStart).toBe(2);
        expect(fixture.nativeElement.querySelector('.vi-display').textContent.trim()).toBe('http');
      }
      setFromOutside('http');
      key('z', { ctrlKey: true });
      expect(input.value).toBe('htt');
      // a text the field never emitted is still taken from outside
      setFromOutside('other');
      expect(input.value).toBe('other');
      expect(emitted).toEqual(['h', 'ht', 'htt', 'http', 'htt']);
    });

    it('leaves the history alone when the host echoes the emitted text', () => {
      type('ab');
      expect(host.changes).toEqual(['ab']);
      fixture.detectChanges();
      key('z', { ctrlKey: true });
      expect(host.value).toBe('');
    });
  });

  describe('edit mode', () => {
    it('shows the display with highlighted placeholders until edited', () => {
      setFromOutside('{{base}}/{{nope}}');
      const display: HTMLElement = fixture.nativeElement.querySelector('.vi-display');
      expect(display.hidden).toBe(false);
      expect(display.textContent!.trim()).toBe('{{base}}/{{nope}}');
      const spans = Array.from(display.querySelectorAll('.vi-var')) as HTMLElement[];
      expect(spans.map((s) => [s.title, s.classList.contains('vi-undef')])).toEqual([
        ['= https://api', false],
        ['undefined', true],
      ]);
    });

    it('enters edit mode on a letter pressed on the display without typing it', () => {
      setFromOutside('abc');
      const display: HTMLElement = fixture.nativeElement.querySelector('.vi-display');
      const press = new KeyboardEvent('keydown', { key: 'q', bubbles: true, cancelable: true });
      display.dispatchEvent(press);
      vi.runOnlyPendingTimers();
      fixture.detectChanges();
      expect(press.defaultPrevented).toBe(true);
      expect(input.hidden).toBe(false);
      expect(input.value).toBe('abc');
      expect(document.activeElement).toBe(input);
      expect(input.selectionStart).toBe(3);
    });

    it('a press of the mouse on the display gives the input the focus at once, caret at the end', () => {
      setFromOutside('abc');
      const display: HTMLElement = fixture.nativeElement.querySelector('.vi-display');
      const press = new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true });
      display.dispatchEvent(press);
      // no timer has run and no change detection: the next key already goes to the input
      expect(press.defaultPrevented).toBe(true);
      expect(input.hidden).toBe(false);
      expect(display.hidden).toBe(true);
      expect(document.activeElement).toBe(input);
      expect(input.selectionStart).toBe(3);
      fixture.detectChanges();
      display.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      vi.runOnlyPendingTimers();
      fixture.detectChanges();
      expect(input.hidden).toBe(false);
      expect(display.hidden).toBe(true);
      expect(document.activeElement).toBe(input);
    });

    it('leaves edit mode and reports the blur 150 ms after the focus went', () => {
      enterEdit();
      input.dispatchEvent(new Event('blur'));
      vi.advanceTimersByTime(149);
      expect(host.blurs).toBe(0);
      vi.advanceTimersByTime(1);
      fixture.detectChanges();
      expect(host.blurs).toBe(1);
      expect(input.hidden).toBe(true);
    });
  });
});
