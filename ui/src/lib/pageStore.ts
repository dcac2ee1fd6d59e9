import { create } from 'zustand';

export type Page = 'certs' | 'resumes' | 'settings';

export interface PageState {
  page: Page;
  setPage(page: Page): void;
}

export const pageStore = create<PageState>()((set) => ({
  page: 'certs',
  setPage(page) {
    set({ page });
  },
}));
