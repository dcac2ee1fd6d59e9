import { create } from 'zustand';
import { errorText } from './invoke';

// What the person is told after an action: failures carry the core's own text, successes a
// short confirmation, reminders (such as documents about to expire) a sentence of their own.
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
  actions?: NoticeAction[];
}

export interface NoticeState {
  notices: Notice[];
  notify(kind: NoticeKind, text: string, actions?: NoticeAction[]): void;
  dismiss(id: number): void;
  clear(): void;
}

/**
 * Successes go away by themselves after this long, unless they offer actions; failures and
 * reminders stay until dismissed.
 */
export const SUCCESS_MS = 4000;
/** At most this many notices are shown; the oldest go first. */
export const MAX_NOTICES = 4;

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function forget(id: number) {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

export const noticeStore = create<NoticeState>()((set, get) => ({
  notices: [],

  notify(kind, text, actions) {
    // The same text again (a button pressed twice) replaces the older notice instead of stacking.
    const kept = get().notices.filter((n) => !(n.kind === kind && n.text === text));
    for (const n of get().notices) if (!kept.includes(n)) forget(n.id);
    const notice: Notice = actions?.length
      ? { id: nextId++, kind, text, actions }
      : { id: nextId++, kind, text };
    const all = [...kept, notice];
    for (const n of all.slice(0, Math.max(0, all.length - MAX_NOTICES))) forget(n.id);
    set({ notices: all.slice(-MAX_NOTICES) });
    if (kind === 'success' && !notice.actions) {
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

  clear() {
    for (const id of timers.keys()) forget(id);
    set({ notices: [] });
  },
}));

export function notifyFailure(error: unknown): void {
  noticeStore.getState().notify('failure', errorText(error));
}

export function notifySuccess(text: string, actions?: NoticeAction[]): void {
  noticeStore.getState().notify('success', text, actions);
}

export function notifyReminder(text: string): void {
  noticeStore.getState().notify('reminder', text);
}

/**
 * Runs one store action's work and says how it went: on failure the error text is shown and the
 * plain text rethrown (so a dialog can stay open with its input); on success `done`, when given,
 * is shown. Use it for every command a store action sends.
 */
export async function reported<T>(work: Promise<T>, done?: string): Promise<T> {
  let result: T;
  try {
    result = await work;
  } catch (error) {
    notifyFailure(error);
    throw errorText(error);
  }
  if (done) notifySuccess(done);
  return result;
}
