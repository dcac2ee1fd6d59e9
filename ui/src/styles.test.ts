import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

// Text contrast of the theme, light and dark, computed from the custom properties in styles.css
// (WCAG 2 relative luminance; a translucent background is laid over the surface it sits on).

function properties(block: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const m of block.matchAll(/--([\w-]+):\s*([^;]+);/g)) out[m[1]] = m[2].trim();
  return out;
}

// Tests run from the interface folder (npm test, vitest's root).
const css = readFileSync(path.resolve(process.cwd(), 'src/styles.css'), 'utf8');

const light = properties(css.slice(css.indexOf(':root {'), css.indexOf('}', css.indexOf(':root {'))));
const darkStart = css.indexOf(':root {', css.indexOf('prefers-color-scheme: dark'));
const dark = { ...light, ...properties(css.slice(darkStart, css.indexOf('}', darkStart))) };

type Rgba = [number, number, number, number];

function parse(colour: string): Rgba {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour);
  if (hex) return [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16)).concat(1) as Rgba;
  const rgba = /^rgba?\(([^)]+)\)$/.exec(colour);
  if (rgba) {
    const [r, g, b, a = 1] = rgba[1].split(',').map((x) => Number(x.trim()));
    return [r, g, b, a];
  }
  throw new Error(`unreadable colour ${colour}`);
}

function over([r, g, b, a]: Rgba, [br, bg, bb]: Rgba): Rgba {
  return [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(theme: Record<string, string>, fg: string, bg: string, surface: string): number {
  const base = parse(theme[surface]);
  const back = over(parse(theme[bg]), base);
  const front = over(parse(theme[fg]), back);
  const [hi, lo] = [luminance(front), luminance(back)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// [text, background, surface the background lies on, where it is used]
const PAIRS: [string, string, string, string][] = [
  ['text-primary', 'bg-primary', 'bg-primary', 'body text on cards'],
  ['text-primary', 'bg-secondary', 'bg-secondary', 'body text on the window and inputs'],
  ['text-secondary', 'bg-primary', 'bg-primary', 'labels'],
  ['text-secondary', 'bg-secondary', 'bg-secondary', 'labels in inner boxes'],
  ['text-tertiary', 'bg-primary', 'bg-primary', 'hints on cards'],
  ['text-tertiary', 'bg-secondary', 'bg-secondary', 'hints, placeholders, empty states'],
  ['accent', 'bg-primary', 'bg-primary', 'links'],
  ['accent', 'accent-light', 'bg-primary', 'badges'],
  ['on-accent', 'accent', 'bg-primary', 'primary buttons'],
  ['danger-text', 'danger-bg', 'bg-primary', 'danger buttons, expired badge'],
  ['warning-text', 'warning-bg', 'bg-primary', 'expiry badge'],
  ['danger-text', 'bg-primary', 'bg-primary', 'field errors, backup warnings on cards'],
  ['danger-text', 'bg-secondary', 'bg-secondary', 'field errors and warnings in inner boxes'],
  ['warning-text', 'bg-primary', 'bg-primary', 'medium password strength'],
  ['success-text', 'bg-primary', 'bg-primary', 'strong password strength'],
];

describe.each([
  ['light', light],
  ['dark', dark],
])('%s theme', (_name, theme) => {
  it.each(PAIRS)('%s on %s (over %s) reads at 4.5:1 or more: %s', (fg, bg, surface) => {
    expect(contrast(theme, fg, bg, surface)).toBeGreaterThanOrEqual(4.5);
  });
});
