import { create } from 'zustand';
import { announce } from './notices';

// The page's zoom: Ctrl+= / Ctrl+- / Ctrl+0 and the buttons in Settings step through these levels.
// The level is applied as the root element's CSS zoom, so the layout reflows instead of growing
// past the window, and is remembered in the page's storage (kept beside the data by the window).

export const ZOOM_LEVELS = [0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;
export const STORAGE_KEY = 'zennick.zoom';

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null; // A page without storage zooms for this run only.
  }
}

function stored(): number {
  const value = Number(storage()?.getItem(STORAGE_KEY));
  return (ZOOM_LEVELS as readonly number[]).includes(value) ? value : 1;
}

function apply(level: number) {
  document.documentElement.style.zoom = level === 1 ? '' : String(level);
}

export function zoomPercent(level: number): string {
  return `${Math.round(level * 100)}%`;
}

export interface ZoomState {
  level: number;
  /** One level up (+1) or down (-1); at either end nothing changes. */
  step(direction: 1 | -1): void;
  reset(): void;
}

export const zoomStore = create<ZoomState>()((set, get) => {
  function choose(level: number) {
    if (level === get().level) return;
    set({ level });
    apply(level);
    try {
      storage()?.setItem(STORAGE_KEY, String(level));
    } catch {
      // Full or refused: the level holds for this run.
    }
    announce(`缩放 ${zoomPercent(level)}`);
  }
  const initial = stored();
  apply(initial);
  return {
    level: initial,
    step(direction) {
      const levels = ZOOM_LEVELS as readonly number[];
      const index = levels.indexOf(get().level);
      const next = levels[Math.min(levels.length - 1, Math.max(0, index + direction))];
      choose(next);
    },
    reset() {
      choose(1);
    },
  };
});

/**
 * The zoom keys: Ctrl with = or + (in), - (out), 0 (back to 100%), from the main row or the
 * keypad. Returns whether the key was one of them.
 */
export function handleZoomKey(e: KeyboardEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  const { step, reset } = zoomStore.getState();
  if (e.key === '=' || e.key === '+') step(1);
  else if (e.key === '-' || e.key === '_') step(-1);
  else if (e.key === '0') reset();
  else return false;
  e.preventDefault();
  return true;
}
