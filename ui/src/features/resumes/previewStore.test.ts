import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ResumePreview } from '../../lib/types';
import { noticeStore } from '../../lib/notices';
import { callsOf, deferred, fakeCore, resume } from '../../test/fakeCore';
import { PREVIEW_DELAY_MS, previewStore } from './previewStore';
import { resumeStore } from './resumeStore';

const page = (n: number): ResumePreview => ({ pages: [`data:image/png;base64,${n}`], fits: true, pageCount: 1 });
const cv = resume('r1', '简历', [{ title: '自我评价', contentJson: '' }]);

describe('previewStore', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resumeStore.setState({ resumes: [cv], selectedResume: cv });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('renders once, PREVIEW_DELAY_MS after the last change, with the typed text saved first', async () => {
    const order: string[] = [];
    fakeCore({
      update_resume_block: (a) => {
        order.push(`save ${a.content as string}`);
        return { ...cv.blocks[0], contentJson: a.content };
      },
      preview_resume: () => {
        order.push('preview');
        return page(1);
      },
    });
    const { editBlock } = resumeStore.getState();
    const { schedule } = previewStore.getState();
    editBlock('r1-b0', '踏');
    schedule('r1');
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS - 50);
    editBlock('r1-b0', '踏实');
    schedule('r1');
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS - 1);
    expect(order).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(order).toEqual(['save 踏实', 'preview']);
    expect(previewStore.getState()).toMatchObject({ resumeId: 'r1', preview: page(1), busy: false });
    // A save for the preview is not said aloud at every pause; the draft is gone (stored as is).
    expect(noticeStore.getState().spoken).toBeNull();
    expect(resumeStore.getState().drafts).toEqual({});
  });

  it('drops an answer overtaken by a later request', async () => {
    const answers = [deferred<ResumePreview>(), deferred<ResumePreview>()];
    let call = 0;
    fakeCore({ preview_resume: () => answers[call++].promise });
    const { refresh } = previewStore.getState();
    const first = refresh('r1');
    await vi.advanceTimersByTimeAsync(0);
    const second = refresh('r1');
    await vi.advanceTimersByTimeAsync(0);
    expect(callsOf('preview_resume')).toHaveLength(2);
    answers[1].resolve(page(2));
    await second;
    answers[0].resolve(page(1));
    await first;
    expect(previewStore.getState()).toMatchObject({ preview: page(2), busy: false });
  });

  it('renders nothing once stopped, and a failure is one notice under its own key', async () => {
    fakeCore({
      preview_resume: () => {
        throw '渲染失败';
      },
    });
    previewStore.getState().schedule('r1');
    previewStore.getState().stop();
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS * 2);
    expect(callsOf('preview_resume')).toHaveLength(0);

    await expect(previewStore.getState().refresh('r1')).rejects.toBe('渲染失败');
    await expect(previewStore.getState().refresh('r1')).rejects.toBe('渲染失败');
    expect(noticeStore.getState().notices.map((n) => n.text)).toEqual(['渲染失败']);
    expect(previewStore.getState().busy).toBe(false);
  });
});
