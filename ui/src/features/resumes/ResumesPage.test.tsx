import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notices } from '../../components/Notices';
import type { Resume } from '../../lib/types';
import { resumeStore } from './resumeStore';
import { callsOf, deferred, fakeCore, resume } from '../../test/fakeCore';
import { ResumesPage } from './ResumesPage';
import { TITLE_REQUIRED } from './ResumeCreateDialog';

const SECTIONS = ['基本信息', '教育经历', '工作经历', '项目经历', '技能特长', '证书资质', '自我评价'];

function resumeCore(initial: Resume[] = []) {
  let stored = [...initial];
  return fakeCore({
    list_resumes: () => stored,
    create_resume: (args) => {
      const created = resume(`r${stored.length + 1}`, args.title as string, SECTIONS.map((title) => ({ title })));
      stored = [created, ...stored];
      return created;
    },
    export_resume_document: (args) => `/home/u/Desktop/张三_前端工程师_简历.${args.format as string}`,
    export_resume_json: () => '/home/u/Desktop/张三_前端工程师_简历.json',
    list_certs: () => [],
  });
}

const openCreate = () => userEvent.click(screen.getByRole('button', { name: '创建简历' }));
const titleInput = () => screen.getByLabelText('简历标题');

describe('ResumesPage list', () => {
  it('shows the empty state, then cards with the section count and status', async () => {
    resumeCore();
    const { unmount } = render(<ResumesPage />);
    expect(await screen.findByText('暂无简历，点击"创建简历"开始')).toBeInTheDocument();
    unmount();

    resumeCore([resume('r1', '前端工程师', SECTIONS.map((title) => ({ title })))]);
    render(<ResumesPage />);
    const card = await screen.findByTestId('resume-card');
    expect(card).toHaveTextContent('前端工程师');
    expect(card.querySelector('.card-line')!.textContent).toBe('7 个内容块 · 草稿');
  });
});

describe('ResumesPage JSON Resume import', () => {
  it('hands the chosen file to the core as its bytes and opens the new résumé; a huge file is not read', async () => {
    const imported = resume('r9', '导入的简历', SECTIONS.map((title) => ({ title })));
    fakeCore({ list_resumes: () => [], list_certs: () => [], import_resume_json: () => imported });
    render(<><ResumesPage /><Notices /></>);
    const input = screen.getByTestId('resume-json-input');
    await userEvent.upload(input, new File(['{"basics":{}}'], 'resume.json', { type: 'application/json' }));
    expect(await screen.findByRole('heading', { name: '导入的简历' })).toBeInTheDocument();
    expect(callsOf('import_resume_json')).toEqual([{ jsonBytes: btoa('{"basics":{}}') }]);
    expect(resumeStore.getState().resumes).toEqual([imported]);

    await userEvent.click(screen.getByRole('button', { name: '← 返回列表' }));
    const huge = new File(['x'], 'huge.json', { type: 'application/json' });
    Object.defineProperty(huge, 'size', { value: 2 * 1024 * 1024 });
    await userEvent.upload(screen.getByTestId('resume-json-input'), huge);
    expect(await screen.findByRole('alert')).toHaveTextContent('文件超过 1 MB');
    expect(callsOf('import_resume_json')).toHaveLength(1);
  });
});

describe('ResumesPage create dialog', () => {
  it('creates with the trimmed title on Enter and opens the new résumé', async () => {
    resumeCore();
    render(<ResumesPage />);
    await openCreate();
    expect(titleInput()).toHaveFocus();
    await userEvent.type(titleInput(), '  产品经理简历  {Enter}');
    expect(callsOf('create_resume')).toEqual([{ title: '产品经理简历', templateId: 'classic' }]);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '产品经理简历' })).toBeInTheDocument();
    expect(screen.getAllByTestId('resume-block')).toHaveLength(7);

    await userEvent.click(screen.getByRole('button', { name: '← 返回列表' }));
    await openCreate();
    expect(titleInput()).toHaveValue('');
  });

  it('refuses a title of spaces at the title input', async () => {
    resumeCore();
    render(<ResumesPage />);
    await openCreate();
    expect(screen.getByRole('dialog', { name: '新建简历' })).toBeInTheDocument();
    await userEvent.type(titleInput(), '   ');
    await userEvent.click(screen.getByRole('button', { name: '创建' }));
    expect(callsOf('create_resume')).toHaveLength(0);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(titleInput()).toHaveAttribute('aria-invalid', 'true');
    expect(titleInput()).toHaveAccessibleDescription(TITLE_REQUIRED);
    expect(titleInput()).toHaveFocus();
  });

  it.each([
    ['取消', () => userEvent.click(screen.getByRole('button', { name: '取消' }))],
    ['the overlay', () => userEvent.click(screen.getByTestId('modal-overlay'))],
  ])('keeps the typed title after closing by %s', async (_label, close) => {
    resumeCore();
    render(<ResumesPage />);
    await openCreate();
    await userEvent.type(titleInput(), '草稿标题');
    await close();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await openCreate();
    expect(titleInput()).toHaveValue('草稿标题');
  });

  it('stays open with the title when the create fails', async () => {
    fakeCore({
      list_resumes: () => [],
      create_resume: () => {
        throw '数据库错误: full';
      },
    });
    render(<ResumesPage />);
    await openCreate();
    await userEvent.type(titleInput(), '简历{Enter}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(titleInput()).toHaveValue('简历');
    expect(resumeStore.getState().selectedResume).toBeNull();
  });
});

describe('ResumesPage detail view', () => {
  it('shows every section in its own editor as plain text, hidden ones too', async () => {
    const r = resume('r1', '简历', [
      { title: '基本信息', contentJson: '{"name":"<b>张三</b>"}\n第二行' },
      { title: '隐藏', isVisible: false },
    ]);
    resumeCore([r]);
    resumeStore.setState({ selectedResume: r });
    render(<ResumesPage />);
    expect(screen.getAllByTestId('resume-block')).toHaveLength(2);
    expect(screen.getByRole('textbox', { name: '基本信息' })).toHaveValue('{"name":"<b>张三</b>"}\n第二行');
    expect(screen.getByRole('textbox', { name: '隐藏' })).toHaveValue('');
    expect(screen.getByText('导出时隐藏')).toBeInTheDocument();
    expect(document.querySelector('b')).toBeNull();
  });

  it('says so when there are no sections', () => {
    resumeCore();
    resumeStore.setState({ selectedResume: resume('r1', '空') });
    render(<ResumesPage />);
    expect(screen.getByText('暂无内容块，功能开发中...')).toBeInTheDocument();
  });

  it('exports a PDF, the HTML document or JSON Resume each time and says where; a failure is an alert', async () => {
    const r = resume('r1', '简历');
    resumeCore([r]);
    resumeStore.setState({ selectedResume: r });
    render(<><ResumesPage /><Notices /></>);
    const pdf = screen.getByRole('button', { name: '导出PDF' });
    expect(pdf.textContent).toBe(' 导出PDF');
    await userEvent.click(pdf);
    await userEvent.click(screen.getByRole('button', { name: '导出HTML' }));
    expect(callsOf('export_resume_document')).toEqual([
      { resumeId: 'r1', format: 'pdf' },
      { resumeId: 'r1', format: 'html' },
    ]);
    // The newer export's notice takes the older one's place.
    await waitFor(() =>
      expect(
        [...screen.getByRole('status').querySelectorAll('.notice-text')].map((n) => n.textContent),
      ).toEqual(['已导出到 /home/u/Desktop/张三_前端工程师_简历.html']),
    );
    await userEvent.click(screen.getByRole('button', { name: '导出 JSON Resume' }));
    expect(callsOf('export_resume_json')).toEqual([{ resumeId: 'r1' }]);
    await waitFor(() =>
      expect(
        [...screen.getByRole('status').querySelectorAll('.notice-text')].map((n) => n.textContent),
      ).toEqual(['已导出到 /home/u/Desktop/张三_前端工程师_简历.json']),
    );

    fakeCore({
      list_resumes: () => [r],
      list_certs: () => [],
      export_resume_document: () => {
        throw 'PDF导出错误: 创建文件失败: Permission denied';
      },
    });
    await userEvent.click(pdf);
    expect(await screen.findByRole('alert')).toHaveTextContent('PDF导出错误: 创建文件失败: Permission denied');
    expect(screen.getByRole('heading', { name: '简历' })).toBeInTheDocument();
  });

  it('keeps the open résumé when the page is shown again', async () => {
    const r = resume('r1', '保留');
    resumeCore([r]);
    resumeStore.setState({ selectedResume: r });
    const { unmount } = render(<ResumesPage />);
    unmount();
    render(<ResumesPage />);
    expect(screen.getByRole('heading', { name: '保留' })).toBeInTheDocument();
    expect(callsOf('list_resumes')).toHaveLength(2);
  });
});

describe('ResumesPage double submit', () => {
  it('creates one résumé when Enter is pressed again while the first create runs', async () => {
    const answer = deferred<Resume>();
    fakeCore({ list_resumes: () => [], create_resume: () => answer.promise });
    render(<ResumesPage />);
    await openCreate();
    fireEvent.change(titleInput(), { target: { value: '简历' } });
    fireEvent.keyDown(titleInput(), { key: 'Enter' });
    fireEvent.keyDown(titleInput(), { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: '创建' }));
    await act(async () => answer.resolve(resume('r1', '简历')));
    expect(callsOf('create_resume')).toHaveLength(1);
    expect(screen.getByRole('heading', { name: '简历' })).toBeInTheDocument();
  });
});
