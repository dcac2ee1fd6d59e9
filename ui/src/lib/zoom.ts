import { create } from 'zustand';
import * as api from './api';
import { announce } from './notices';

// The page's zoom: Ctrl+= / Ctrl+- / Ctrl+0 and the buttons in Settings step through these levels.
// The level is applied as the root element's CSS zoom, so the layout reflows instead of growing
// past the window, and is kept in the settings in percent (get_zoom / save_zoom; the core takes
// only these steps).

export const ZOOM_LEVELS = [0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;
/** Where the page kept the level itself before; read once to bring it over into the settings. */
export const LEGACY_STORAGE_KEY = 'zennick.zoom';

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const isLevel = (value: number) => (ZOOM_LEVELS as readonly number[]).includes(value);

/** The level the page kept itself, or null when there is none (or it is not a level). */
function legacyLevel(): number | null {
  const text = storage()?.getItem(LEGACY_STORAGE_KEY);
  if (text == null) return null;
  const value = Number(text);
  return isLevel(value) ? value : null;
}

function forgetLegacy() {
  try {
    storage()?.removeItem(LEGACY_STORAGE_KEY);
  } catch {
    // Nothing to forget.
  }
}

const percentOf = (level: number) => Math.round(level * 100);
const levelOfPercent = (percent: unknown) =>
  ZOOM_LEVELS.find((level) => percentOf(level) === percent) ?? null;

/** Keeps the level in the settings; resolves whether it was kept. */
async function save(level: number): Promise<boolean> {
  try {
    await api.saveZoom({ percent: percentOf(level) });
    return true;
  } catch {
    // Not kept: the level holds for this run. Each key press saving would repeat a notice about it.
    return false;
  }
}

function apply(level: number) {
  document.documentElement.style.zoom = level === 1 ? '' : String(level);
}

export function zoomPercent(level: number): string {
  return `${percentOf(level)}%`;
}

export interface ZoomState {
  level: number;
  /** A level was chosen in this run: the stored one, read later, does not replace it. */
  chosen: boolean;
  /** One level up (+1) or down (-1); at either end nothing changes. */
  step(direction: 1 | -1): void;
  reset(): void;
  /**
   * Applies the level kept in the settings, once at start. Before there is one, the level the page
   * kept itself is brought over (and then forgotten); when the settings cannot be read, it holds
   * for this run.
   */
  load(): Promise<void>;
}

export const zoomStore = create<ZoomState>()((set, get) => {
  function choose(level: number) {
    if (level === get().level) return;
    set({ level, chosen: true });
    apply(level);
    void save(level);
    announce(`缩放 ${zoomPercent(level)}`);
  }
  function show(level: number) {
    if (get().chosen) return;
    set({ level });
    apply(level);
  }
  return {
    level: 1,
    chosen: false,
    step(direction) {
      const levels = ZOOM_LEVELS as readonly number[];
      const index = levels.indexOf(get().level);
      const next = levels[Math.min(levels.length - 1, Math.max(0, index + direction))];
      choose(next);
    },
    reset() {
      choose(1);
    },
    async load() {
      let stored: unknown;
      try {
        stored = await api.getZoom();
      } catch {
        const legacy = legacyLevel();
        if (legacy !== null) show(legacy);
        return;
      }
      const level = levelOfPercent(stored);
      if (level !== null) {
        forgetLegacy();
        show(level);
        return;
      }
      const legacy = legacyLevel();
      if (legacy === null) return;
      show(legacy);
      if (!get().chosen && (await save(legacy))) forgetLegacy();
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
