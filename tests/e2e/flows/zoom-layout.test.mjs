// Every screen at 200% zoom in a 1280×800 window, light and dark: the layout holds. Nothing
// scrolls sideways, headings and controls stay inside the window and inside the boxes that hold
// them, a dialog fits the window with its own buttons in view, and no two controls overlap.
// Screenshots of each screen land in build/e2e-artifacts (zoom200-<theme>-NN-<screen>.png).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { useApp } from '../lib/harness.mjs';
import { closeNotices, find, useAccountService, visitEveryScreen, waitFor } from './support.mjs';

// Runs in the page; answers what does not hold, as readable lines. Rectangles are compared with
// a fixed box over the whole window, measured the same way, so the page's zoom cancels out.
const LAYOUT_CHECK = `
  const slack = 1;
  const probe = document.createElement('div');
  probe.style.position = 'fixed';
  probe.style.inset = '0';
  probe.style.visibility = 'hidden';
  probe.style.pointerEvents = 'none';
  document.body.append(probe);
  const view = probe.getBoundingClientRect();
  probe.remove();

  const problems = [];
  const label = (el) => {
    const text = (el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.textContent || '')
      .replace(/\\s+/g, ' ').trim().slice(0, 24);
    return el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (text ? ' "' + text + '"' : '');
  };
  const fmt = (r) => '[' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(',') + ']';
  const inside = (r, box) =>
    r.left >= box.left - slack && r.right <= box.right + slack && r.top >= box.top - slack && r.bottom <= box.bottom + slack;
  const clips = (style, axis) => style['overflow' + axis] !== 'visible';
  const scrolls = (style, axis) => ['auto', 'scroll'].includes(style['overflow' + axis]);

  const sideways = (el, what) => {
    if (el && el.scrollWidth > el.clientWidth + slack) {
      problems.push(what + ' scrolls sideways (' + el.scrollWidth + ' > ' + el.clientWidth + ')');
    }
  };
  sideways(document.scrollingElement, 'the page');
  sideways(document.querySelector('main'), 'the main region');

  // The layer in front: the last open dialog, else the whole page.
  const dialogs = [...document.querySelectorAll('[aria-modal="true"]')];
  const dialog = dialogs[dialogs.length - 1] ?? null;
  const layer = dialog ?? document.body;
  if (dialog) {
    const box = dialog.getBoundingClientRect();
    if (!inside(box, view)) problems.push('the dialog ' + label(dialog) + ' ' + fmt(box) + ' does not fit the window ' + fmt(view));
    sideways(dialog, 'the dialog');
  }

  const shown = (el) => {
    if (el.closest('[data-notices], .notices, .notice')) return false;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const items = [...layer.querySelectorAll(
    'h1, h2, button, input:not([type=hidden]), select, textarea, a[href], [role=button]',
  )].filter(shown);

  // Boxes that hide what does not fit (no scrolling) must not have anything to hide, unless they
  // cut text short on purpose (an ellipsis or a line clamp) or are there for screen readers only
  // (a 1×1 box).
  for (const el of [layer, ...layer.querySelectorAll('*')]) {
    if (el.closest('.notices') || (el.clientWidth <= 1 && el.clientHeight <= 1)) continue;
    const style = getComputedStyle(el);
    if (style.display === 'none' || style.textOverflow === 'ellipsis' || style.webkitLineClamp !== 'none') continue;
    const hidesX = clips(style, 'X') && !scrolls(style, 'X');
    const hidesY = clips(style, 'Y') && !scrolls(style, 'Y');
    if ((hidesX && el.scrollWidth > el.clientWidth + slack) || (hidesY && el.scrollHeight > el.clientHeight + slack)) {
      problems.push(label(el) + ' cuts off its content (' + el.scrollWidth + '×' + el.scrollHeight + ' in ' + el.clientWidth + '×' + el.clientHeight + ')');
    }
  }

  const visible = [];
  for (const el of items) {
    const r = el.getBoundingClientRect();
    // Walking out through the boxes that clip the item: the part still seen must fit each box
    // that hides its overflow; a box that scrolls only narrows what is seen (the rest is reached
    // by scrolling).
    const seen = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    let inScroller = false;
    for (let a = el.parentElement; a && a !== layer.parentElement; a = a.parentElement) {
      if (seen.right - seen.left <= slack || seen.bottom - seen.top <= slack) break;
      const style = getComputedStyle(a);
      const box = a.getBoundingClientRect();
      if (clips(style, 'X')) {
        if (!scrolls(style, 'X') && (seen.left < box.left - slack || seen.right > box.right + slack)) {
          problems.push(label(el) + ' ' + fmt(r) + ' is cut off sideways by ' + label(a) + ' ' + fmt(box));
        }
        seen.left = Math.max(seen.left, box.left);
        seen.right = Math.min(seen.right, box.right);
      }
      if (clips(style, 'Y')) {
        if (scrolls(style, 'Y')) inScroller = true;
        else if (seen.top < box.top - slack || seen.bottom > box.bottom + slack) {
          problems.push(label(el) + ' ' + fmt(r) + ' is cut off by ' + label(a) + ' ' + fmt(box));
        }
        seen.top = Math.max(seen.top, box.top);
        seen.bottom = Math.min(seen.bottom, box.bottom);
      }
    }
    if (r.left < view.left - slack || r.right > view.right + slack) {
      problems.push(label(el) + ' ' + fmt(r) + ' reaches past the side of the window ' + fmt(view));
    }
    // In a dialog, what does not scroll with a list or body (its title, its buttons) is in view.
    if (dialog && !inScroller && !inside(r, view)) {
      problems.push(label(el) + ' ' + fmt(r) + ' of the dialog is outside the window ' + fmt(view));
    }
    if (seen.right - seen.left > slack && seen.bottom - seen.top > slack) visible.push([el, seen]);
  }
  // The heading a view just gave the focus to is in view.
  const focused = document.activeElement;
  if (focused && focused.tagName === 'H1' && !inside(focused.getBoundingClientRect(), view)) {
    problems.push('the focused heading ' + label(focused) + ' ' + fmt(focused.getBoundingClientRect()) + ' is not in view');
  }

  // No two visible controls or headings overlap (one inside the other is fine).
  for (let i = 0; i < visible.length; i++) {
    for (let j = i + 1; j < visible.length; j++) {
      const [a, ra] = visible[i];
      const [b, rb] = visible[j];
      if (a.contains(b) || b.contains(a)) continue;
      const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (w > slack && h > slack) problems.push(label(a) + ' ' + fmt(ra) + ' overlaps ' + label(b) + ' ' + fmt(rb));
    }
  }
  return problems;
`;

const zoomKey = (app, key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const zoomOf = (app) => app.driver.executeScript('return document.documentElement.style.zoom;');

/** Zooms to 200% with the keys: from 100%, five steps of 110, 125, 150, 175 and 200. */
async function zoomTo200(app) {
  for (let i = 0; i < 5; i++) await zoomKey(app, '=');
  await waitFor(app, async () => (await zoomOf(app)) === '2', 'zoom 200%');
}

/** Back to 100% with Ctrl+0. */
async function zoomReset(app) {
  await zoomKey(app, '0');
  await waitFor(app, async () => (await zoomOf(app)) === '', 'zoom 100%');
}

async function walkAt200(t, theme, env) {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: `zoom200-${theme}`, env });
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await find(app, 'input[type=tel]');
  const size = await app.driver.executeScript('return [window.outerWidth, window.outerHeight];');
  assert.deepEqual(size, [1280, 800], 'the window is 1280×800');
  await zoomTo200(app);
  // Kept in the settings.
  await waitFor(app, async () => (await app.call('get_zoom')) === 200, 'zoom kept in the settings');

  const problems = [];
  // WebDriver finds where to click without the page's CSS zoom, so the walk goes at 100% and
  // each screen is zoomed to 200% to be looked at.
  await zoomReset(app);
  await visitEveryScreen(app, service, async (screen) => {
    await closeNotices(app);
    await zoomTo200(app);
    await app.screenshot(screen);
    for (const p of await app.driver.executeScript(LAYOUT_CHECK)) problems.push(`[${theme}] ${screen}: ${p}`);
    await zoomReset(app);
  });
  assert.deepEqual(problems, []);
}

test('every screen holds its layout at 200% zoom in a 1280×800 window, light theme', (t) =>
  walkAt200(t, 'light', {}));

test('every screen holds its layout at 200% zoom in a 1280×800 window, dark theme', (t) =>
  walkAt200(t, 'dark', { GTK_THEME: 'Adwaita:dark' }));
