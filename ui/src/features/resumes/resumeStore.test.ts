import { describe, expect, it } from 'vitest';
import type { ResumeEntry } from '../../lib/types';
import { callsOf, entry, fakeCore, resume } from '../../test/fakeCore';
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

describe('resumeStore drafts stored while typing', () => {
  it('keeps an entry as typed while the preview stores it, and lets it go on the next save', async () => {
    const r = resume('r1', '简历', [{ title: '工作经历', kind: 'entries', entries: [entry('e1')] }]);
    fakeCore({
      // The core stores entries trimmed, as it does.
      update_resume_entry: (a) => {
        const sent = a.entry as ResumeEntry;
        return { ...r, blocks: [{ ...r.blocks[0], entries: [{ ...sent, organisation: sent.organisation.trim() }] }] };
      },
    });
    resumeStore.setState({ resumes: [r], selectedResume: r });
    const store = () => resumeStore.getState();
    store().editEntry(entry('e1', { organisation: '甲公司 ' }));
    expect(store().hasUnsaved()).toBe(true);

    await store().saveAll({ whileTyping: true });
    // The space just typed stays (the next word follows it), and nothing counts as unsaved.
    expect(store().entryDrafts.e1.organisation).toBe('甲公司 ');
    expect(store().hasUnsaved()).toBe(false);
    expect(store().selectedResume!.blocks[0].entries[0].organisation).toBe('甲公司');

    await store().saveEntry('e1');
    expect(callsOf('update_resume_entry')).toHaveLength(1);
    expect(store().entryDrafts).toEqual({});
    expect(store().entrySent).toEqual({});
  });
});
