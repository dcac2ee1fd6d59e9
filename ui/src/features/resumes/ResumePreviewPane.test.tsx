import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Resume, ResumeStyle } from '../../lib/types';
import { callsOf, fakeCore, resume } from '../../test/fakeCore';
import { BESIDE_MIN_WIDTH } from './ResumeDetailView';
import { CANNOT_FIT } from './ResumePreviewPane';
import { ResumesPage } from './ResumesPage';
import { resumeStore } from './resumeStore';

// The layout is measured with a ResizeObserver (jsdom has none, nor any layout): a stand-in that
// reports the width the test sets.
let width = 0;
const observers = new Set<() => void>();
class FakeResizeObserver {
  constructor(private readonly callback: () => void) {}
  observe() {
    observers.add(this.callback);
  }
  disconnect() {
    observers.delete(this.callback);
  }
}

function setWidth(px: number) {
  width = px;
  act(() => observers.forEach((notify) => notify()));
}

beforeEach(() => {
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => width);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  observers.clear();
});

function core(r: Resume, fits = true) {
  let style = r.style;
  return fakeCore({
    list_resumes: () => [{ ...r, style }],
    list_certs: () => [],
    preview_resume: () => ({
      pages: ['data:image/png;base64,AAAA', 'data:image/png;base64,BBBB'],
      fits,
      pageCount: 2,
    }),
    set_resume_style: (a) => {
      style = a.style as ResumeStyle;
      return { ...r, style };
    },
  });
}

function show(r: Resume) {
  resumeStore.setState({ resumes: [r], selectedResume: r });
  render(<ResumesPage />);
}

describe('the preview', () => {
  it('sits beside the editor in a wide page and folds behind a toggle in a narrow one', async () => {
    width = BESIDE_MIN_WIDTH;
    const r = resume('r1', '简历', [{ title: '自我评价' }]);
    core(r);
    show(r);
    const pane = await screen.findByRole('region', { name: '预览' });
    expect(await within(pane).findAllByRole('img')).toHaveLength(2);
    expect(within(pane).getByAltText('第 2 页，共 2 页')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /预览与样式/ })).toBeNull();

    setWidth(BESIDE_MIN_WIDTH - 1);
    expect(screen.queryByRole('region', { name: '预览' })).toBeNull();
    const toggle = screen.getByRole('button', { name: /预览与样式/ });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    await userEvent.click(toggle);
    expect(toggle).toHaveAttribute('aria-expanded', 'true');
    expect(await screen.findByRole('region', { name: '预览' })).toBeInTheDocument();
    await waitFor(() => expect(callsOf('preview_resume').length).toBeGreaterThanOrEqual(2));
  });

  it('stores the template and says when 压缩到一页 cannot fit', async () => {
    width = BESIDE_MIN_WIDTH;
    const r = resume('r1', '简历', [{ title: '自我评价' }]);
    core(r, false);
    show(r);
    await userEvent.click(await screen.findByRole('radio', { name: /侧栏/ }));
    await waitFor(() => expect(callsOf('set_resume_style')).toHaveLength(1));
    expect(callsOf('set_resume_style')[0]).toEqual({ resumeId: 'r1', style: { ...r.style, templateId: 'sidebar' } });
    expect(screen.queryByText(CANNOT_FIT(2))).toBeNull();
    await userEvent.click(screen.getByRole('checkbox', { name: '压缩到一页' }));
    expect(await screen.findByText(CANNOT_FIT(2))).toBeInTheDocument();
  });
});
