import { describe, expect, it } from 'vitest';
import { callsOf, fakeCore, resume } from '../../test/fakeCore';
import { noticeStore } from '../../lib/notices';
import { resumeStore } from './resumeStore';

const old = resume('r1', '旧简历');

describe('resumeStore', () => {
  it('loads, creates first and selects the new résumé', async () => {
    const created = resume('r2', '新简历');
    fakeCore({ list_resumes: () => [old], create_resume: () => created });
    await resumeStore.getState().loadResumes();
    await expect(resumeStore.getState().createResume('新简历', 'classic')).resolves.toBe(created);
    expect(callsOf('create_resume')).toEqual([{ title: '新简历', templateId: 'classic' }]);
    expect(resumeStore.getState()).toMatchObject({ resumes: [created, old], selectedResume: created });
  });

  it.each([
    ['loadResumes', () => resumeStore.getState().loadResumes()],
    ['createResume', () => resumeStore.getState().createResume('x', 'classic')],
  ])('a rejected %s changes nothing', async (_label, action) => {
    resumeStore.setState({ resumes: [old], selectedResume: old });
    const fail = () => {
      throw '数据库错误: full';
    };
    fakeCore({ list_resumes: fail, create_resume: fail });
    const before = resumeStore.getState();
    await expect(action()).rejects.toBe('数据库错误: full');
    expect(resumeStore.getState()).toEqual(before);
    expect(noticeStore.getState().notices).toMatchObject([{ kind: 'failure', text: '数据库错误: full' }]);
  });
});
