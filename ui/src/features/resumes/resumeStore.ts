import { create } from 'zustand';
import { invokeCommand } from '../../lib/invoke';
import { reported } from '../../lib/notices';
import type { Resume } from '../../lib/types';

export interface ResumeState {
  resumes: Resume[];
  selectedResume: Resume | null;
  loadResumes(): Promise<void>;
  selectResume(resume: Resume | null): void;
  createResume(title: string, templateId: string): Promise<Resume>;
}

let resumesRequest = 0;

export const resumeStore = create<ResumeState>()((set) => ({
  resumes: [],
  selectedResume: null,

  async loadResumes() {
    const request = ++resumesRequest;
    const resumes = await reported(invokeCommand<Resume[]>('list_resumes', {}));
    if (request === resumesRequest) set({ resumes });
  },

  selectResume(resume) {
    set({ selectedResume: resume });
  },

  async createResume(title, templateId) {
    const resume = await reported(
      invokeCommand<Resume>('create_resume', { title, templateId }),
      '简历已创建',
    );
    set((s) => ({ resumes: [resume, ...s.resumes], selectedResume: resume }));
    return resume;
  },
}));
