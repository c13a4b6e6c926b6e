import { DestroyRef, ElementRef, Renderer2, inject } from '@angular/core';

export interface BackdropOptions {
  /** The backdrop's class, which gives its look. */
  className: string;
  onClick: () => void;
  onContextMenu?: (event: MouseEvent) => void;
}

/**
 * A backdrop just before the host element, for as long as the host lives: a sibling, not a child,
 * since a fixed child of an animated (transformed) box would cover only the box. Made in an
 * injection context; `attach` once the host is in its parent (from `ngOnInit`).
 */
export function overlayBackdrop(options: BackdropOptions): { element: HTMLElement; attach: () => void } {
  const host = inject(ElementRef).nativeElement as HTMLElement;
  const renderer = inject(Renderer2);
  const backdrop = renderer.createElement('div') as HTMLElement;
  renderer.addClass(backdrop, options.className);
  const unlisten = [renderer.listen(backdrop, 'click', () => options.onClick())];
  const onContextMenu = options.onContextMenu;
  if (onContextMenu) unlisten.push(renderer.listen(backdrop, 'contextmenu', (event: MouseEvent) => onContextMenu(event)));
  inject(DestroyRef).onDestroy(() => {
    unlisten.forEach((stop) => stop());
    backdrop.remove();
  });
  return { element: backdrop, attach: () => host.parentNode?.insertBefore(backdrop, host) };
}
