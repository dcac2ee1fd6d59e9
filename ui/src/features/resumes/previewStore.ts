import { create } from 'zustand';
import { reported } from '../../lib/notices';
import type { ResumePreview } from '../../lib/types';
import * as api from './api';
import { resumeStore } from './resumeStore';

/** How long after the last keystroke the preview is rendered again. */
export const PREVIEW_DELAY_MS = 300;

// A failed rendering is one notice, replaced by the next failure and removed by a success.
const PREVIEW = 'resume-preview';

export interface PreviewState {
  /** The résumé the pages belong to. */
  resumeId: string | null;
  preview: ResumePreview | null;
  /** A rendering is under way. */
  busy: boolean;
  /** Renders again PREVIEW_DELAY_MS after the latest call (calls in between restart the wait). */
  schedule(resumeId: string): void;
  /** Saves what was typed, then renders; an answer overtaken by a later request is dropped. */
  refresh(resumeId: string): Promise<void>;
  /** Stops a waiting rendering and forgets the pages (the preview is no longer shown). */
  stop(): void;
}

let timer: ReturnType<typeof setTimeout> | undefined;
let latest = 0;

export const previewStore = create<PreviewState>()((set, get) => ({
  resumeId: null,
  preview: null,
  busy: false,

  schedule(resumeId) {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void get()
        .refresh(resumeId)
        .catch(() => undefined);
    }, PREVIEW_DELAY_MS);
  },

  async refresh(resumeId) {
    const request = ++latest;
    set((s) => ({ busy: true, ...(s.resumeId === resumeId ? {} : { resumeId, preview: null }) }));
    try {
      // The core renders what is stored: what was typed is saved first.
      await resumeStore.getState().saveAll({ whileTyping: true });
      if (request !== latest) return;
      const preview = await reported(api.previewResume({ resumeId }), undefined, PREVIEW);
      if (request !== latest) return;
      set({ preview, resumeId });
    } finally {
      if (request === latest) set({ busy: false });
    }
  },

  stop() {
    clearTimeout(timer);
    timer = undefined;
    latest++;
    set({ resumeId: null, preview: null, busy: false });
  },
}));
