import { create } from 'zustand';
import { explainFailure } from './failures';
import { CoreError, errorText, LOCKED_KIND } from './invoke';

// What the person is told after an action: failures say what happened in plain words (the core's
// own text behind "详情"), successes a short confirmation, reminders (such as documents about to
// expire) a sentence of their own.
// Every store action reports through here; the one <Notices/> region shows them.

export type NoticeKind = 'failure' | 'success' | 'reminder';

/** A button on a notice, such as opening the file an export just wrote. */
export interface NoticeAction {
  label: string;
  run(): void;
}

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
  /** Notices of one kind with the same key replace each other (by default, the same text). */
  key: string;
  actions?: NoticeAction[];
  /** The technical text behind a plain sentence, shown on request. */
  detail?: string;
}

export interface NoticeOptions {
  actions?: NoticeAction[];
  /**
   * What the notice is about, such as "export": a newer notice of the same kind and key takes
   * the older one's place, so repeating an action never stacks its notices.
   */
  key?: string;
  detail?: string;
}

/** A line said to screen readers only, such as a section's saved state. */
export interface Announcement {
  id: number;
  text: string;
}

export interface NoticeState {
  notices: Notice[];
  /** The latest line said without a notice (see announce). */
  spoken: Announcement | null;
  notify(kind: NoticeKind, text: string, options?: NoticeOptions): void;
  dismiss(id: number): void;
  /** Removes the failures reported under `key`: the action they were about has now succeeded. */
  settle(key: string): void;
  /** Keeps a success on the screen while the pointer is over it or the focus in it. */
  hold(id: number): void;
  /** Lets a held success go by itself again, a full SUCCESS_MS from now. */
  release(id: number): void;
  announce(text: string): void;
  clear(): void;
}

/**
 * Successes go away by themselves after this long (unless they offer actions, or are held);
 * failures and reminders stay until dismissed.
 */
export const SUCCESS_MS = 6000;
/**
 * At most this many notices are shown. Beyond it successes go first, then reminders, failures
 * last, the oldest of each first: a failure is not pushed out by what happened after it.
 */
export const MAX_NOTICES = 3;

const KEEP_ORDER: Record<NoticeKind, number> = { success: 0, reminder: 1, failure: 2 };

/** `notices` without the ones to drop so that at most MAX_NOTICES remain. */
function withinLimit(notices: Notice[]): Notice[] {
  const excess = notices.length - MAX_NOTICES;
  if (excess <= 0) return notices;
  const dropped = new Set(
    [...notices]
      .sort((a, b) => KEEP_ORDER[a.kind] - KEEP_ORDER[b.kind] || a.id - b.id)
      .slice(0, excess),
  );
  return notices.filter((n) => !dropped.has(n));
}

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();
// Successes that go by themselves but are held on the screen for now.
const held = new Set<number>();

function forget(id: number) {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
  held.delete(id);
}

export const noticeStore = create<NoticeState>()((set, get) => ({
  notices: [],
  spoken: null,

  notify(kind, text, options = {}) {
    const key = options.key ?? text;
    const notice: Notice = options.actions?.length
      ? { id: nextId++, kind, text, key, actions: options.actions }
      : { id: nextId++, kind, text, key };
    if (options.detail !== undefined) notice.detail = options.detail;
    const before = get().notices;
    const after = withinLimit([...before.filter((n) => !(n.kind === kind && n.key === key)), notice]);
    for (const n of before) if (!after.includes(n)) forget(n.id);
    set({ notices: after });
    if (kind === 'success' && !notice.actions && after.includes(notice)) {
      timers.set(
        notice.id,
        setTimeout(() => get().dismiss(notice.id), SUCCESS_MS),
      );
    }
  },

  dismiss(id) {
    forget(id);
    set((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
  },

  settle(key) {
    const settled = get().notices.filter((n) => n.kind === 'failure' && n.key === key);
    if (settled.length === 0) return;
    for (const n of settled) forget(n.id);
    set((s) => ({ notices: s.notices.filter((n) => !settled.includes(n)) }));
  },

  hold(id) {
    const timer = timers.get(id);
    if (timer === undefined) return;
    clearTimeout(timer);
    timers.delete(id);
    held.add(id);
  },

  release(id) {
    if (!held.delete(id)) return;
    timers.set(
      id,
      setTimeout(() => get().dismiss(id), SUCCESS_MS),
    );
  },

  announce(text) {
    set({ spoken: { id: nextId++, text } });
  },

  clear() {
    for (const id of [...timers.keys(), ...held]) forget(id);
    set({ notices: [], spoken: null });
  },
}));

/**
 * Reports a failure in plain words. `action` names what failed ("sign-in", "recognition", …):
 * the notice goes away once that action succeeds (settleFailures).
 */
export function notifyFailure(error: unknown, action?: string): void {
  // A refusal because the vault is locked is told by the unlock screen that replaces the page.
  if (error instanceof CoreError && error.kind === LOCKED_KIND) return;
  const { text, detail } = explainFailure(error);
  noticeStore.getState().notify('failure', text, { key: action, detail });
}

/** The action `action` succeeded: its earlier failures are no longer true. */
export function settleFailures(action: string): void {
  noticeStore.getState().settle(action);
}

export function notifySuccess(text: string, options?: NoticeOptions): void {
  noticeStore.getState().notify('success', text, options);
}

export function notifyReminder(text: string): void {
  noticeStore.getState().notify('reminder', text);
}

/**
 * Says `text` to screen readers through the polite live region, without a notice on the screen:
 * for states shown elsewhere that change without a focus change, such as a section saved.
 */
export function announce(text: string): void {
  noticeStore.getState().announce(text);
}

/**
 * Runs one store action's work and says how it went: on failure the error text is shown and the
 * plain text rethrown (so a dialog can stay open with its input); on success `done`, when given,
 * is shown. Use it for every command a store action sends. With `action`, a failure is filed
 * under it and a success removes that action's earlier failures.
 */
export async function reported<T>(work: Promise<T>, done?: string, action?: string): Promise<T> {
  let result: T;
  try {
    result = await work;
  } catch (error) {
    notifyFailure(error, action);
    throw errorText(error);
  }
  if (action) settleFailures(action);
  if (done) notifySuccess(done);
  return result;
}
