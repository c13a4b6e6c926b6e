import { execFileSync } from 'node:child_process';
import type { Browser, DesktopApp } from './desktop-app';
import { waitFor } from './desktop-app';

/**
 * A person's keys and pointer through the X server (xdotool's XTEST input), so the engine gets
 * what it gets from a keyboard and a mouse: its own key and input events, its own native drags.
 * The app's window is raised and focused first, and page coordinates are mapped to the screen
 * by a measured offset, so a point of the page is where the pointer lands.
 */
export class XInput {
  private window = '';
  private offset = { x: 0, y: 0 };

  private constructor(private readonly browser: Browser) {}

  /** Finds the app's main window, focuses it and measures where its page lies on the screen. */
  static async of(app: DesktopApp): Promise<XInput> {
    const x = new XInput(app.browser);
    x.window = await waitFor('the app window', async () => mainWindow(app.pids()), 30_000);
    await x.focus();
    await x.calibrate();
    return x;
  }

  /** Raises the window and waits until the page has the keyboard focus. */
  async focus(): Promise<void> {
    await waitFor('the window to take the focus', async () => {
      xdotool('windowactivate', this.window);
      return this.browser.execute(() => document.hasFocus());
    });
  }

  /** Types `text` at `delayMs` between keys into whatever has the focus. */
  type(text: string, delayMs: number): void {
    xdotool('type', '--clearmodifiers', '--delay', String(delayMs), '--', text);
  }

  /** Presses a key combination, such as "ctrl+z". */
  key(combo: string): void {
    xdotool('key', '--clearmodifiers', combo);
  }

  /** Moves the pointer to a page point (client pixels). */
  moveTo(x: number, y: number): void {
    xdotool('mousemove', String(Math.round(x + this.offset.x)), String(Math.round(y + this.offset.y)));
  }

  click(x: number, y: number): void {
    this.moveTo(x, y);
    xdotool('click', '1');
  }

  down(): void {
    xdotool('mousedown', '1');
  }

  up(): void {
    xdotool('mouseup', '1');
  }

  /** Moves in `steps` pointer motions from (x0, y0) to (x1, y1), as a hand does. */
  glide(x0: number, y0: number, x1: number, y1: number, steps = 8): void {
    for (let i = 1; i <= steps; i++) this.moveTo(x0 + ((x1 - x0) * i) / steps, y0 + ((y1 - y0) * i) / steps);
  }

  /**
   * Drags from one page point to another with the left button: presses, leaves the dead zone,
   * waits until the page says the drag began (`started`), glides over, waits for `over` where
   * given, and releases. `target` may be asked for once the drag runs.
   */
  async drag(
    from: Point,
    target: Point | (() => Promise<Point>),
    states: { started?: () => Promise<boolean>; over?: () => Promise<boolean> } = {},
  ): Promise<void> {
    this.moveTo(from.x, from.y);
    this.down();
    try {
      const start = { x: from.x + 12, y: from.y + 4 };
      this.glide(from.x, from.y, start.x, start.y, 4);
      // The engine starts a drag on motion after the press: nudged until the page has one.
      let nudge = 0;
      if (states.started)
        await waitFor('the drag to begin', async () => {
          if (await states.started!()) return true;
          this.moveTo(start.x + (nudge++ % 2), start.y);
          return false;
        });
      // A target may show only once the drag runs.
      const to = typeof target === 'function' ? await target() : target;
      this.glide(start.x, start.y, to.x, to.y);
      // A drop target learns of the pointer only from motion over it.
      if (states.over)
        await waitFor('the drag to reach its target', async () => {
          if (await states.over!()) return true;
          this.moveTo(to.x + (nudge++ % 2 ? 1 : -1), to.y);
          return false;
        });
      this.moveTo(to.x, to.y);
    } finally {
      this.up();
    }
  }

  /** The offset of the page's client area on the screen, measured from a real pointer motion. */
  private async calibrate(): Promise<void> {
    const geometry = windowGeometry(this.window);
    const seen = await this.browser.execute(() => {
      const w = window as unknown as { __pointerSeen?: { x: number; y: number } | null };
      w.__pointerSeen = null;
      addEventListener('mousemove', (e) => (w.__pointerSeen = { x: e.screenX - e.clientX, y: e.screenY - e.clientY }), {
        once: true,
        capture: true,
      });
      return true;
    });
    if (!seen) throw new Error('no page to measure');
    const cx = geometry.x + Math.round(geometry.width / 2);
    const cy = geometry.y + Math.round(geometry.height / 2);
    let nudge = 0;
    this.offset = await waitFor('a pointer motion in the page', async () => {
      xdotool('mousemove', '--sync', String(cx + (nudge++ % 2)), String(cy));
      return this.browser.execute(
        () => (window as unknown as { __pointerSeen?: { x: number; y: number } | null }).__pointerSeen ?? undefined,
      );
    });
  }
}

export interface Point {
  x: number;
  y: number;
}

/** The middle of a box. */
export function middle(box: { left: number; top: number; width: number; height: number }): Point {
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

function xdotool(...args: string[]): string {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 30_000 }).trim();
}

function windowGeometry(id: string): { x: number; y: number; width: number; height: number } {
  const out = xdotool('getwindowgeometry', '--shell', id);
  const get = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)`, 'm').exec(out)?.[1] ?? NaN);
  return { x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') };
}

/** The largest visible window of the app's processes: the main window, not the splash. */
function mainWindow(pids: number[]): string | undefined {
  let best: { id: string; area: number } | undefined;
  for (const pid of pids) {
    let ids: string[] = [];
    try {
      ids = xdotool('search', '--onlyvisible', '--pid', String(pid)).split('\n').filter(Boolean);
    } catch {
      continue; // xdotool exits 1 when nothing matches
    }
    for (const id of ids) {
      const g = windowGeometry(id);
      const area = g.width * g.height;
      if (!best || area > best.area) best = { id, area };
    }
  }
  return best?.id;
}
