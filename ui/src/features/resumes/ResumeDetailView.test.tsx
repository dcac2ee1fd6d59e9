import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notices } from '../../components/Notices';
import type { Resume, ResumeBlock } from '../../lib/types';
import { callsOf, cert, certType, deferred, fakeCore, field, resume } from '../../test/fakeCore';
import { LEAVE_QUESTION } from './ResumeDetailView';
import { ResumesPage } from './ResumesPage';
import { TITLE_REQUIRED } from './ResumeCreateDialog';
import { resumeStore } from './resumeStore';

const diplomaType = certType('t-dip', '学历证书', [field('f1', '证书编号')]);
const idType = certType('t-id', '身份证', [field('f2', '身份证号', { isEncrypted: true })]);
const diploma = cert('c1', diplomaType, '学士学位证');
const idCard = cert('c2', idType, '居民身份证');

function sample(): Resume {
  return resume('r1', '我的简历', [
    { title: '基本信息', blockType: 'basic', contentJson: '旧内容' },
    { title: '证书资质', blockType: 'cert' },
  ]);
}

type Handlers = Parameters<typeof fakeCore>[0];

/** A core that keeps sections, links and titles, so what the page shows is what was stored. */
function detailCore(r: Resume, overrides: Handlers = {}) {
  const blocks = new Map(r.blocks.map((b) => [b.id, { ...b }]));
  let links = [...r.linkedCerts];
  let title = r.title;
  const current = () => ({ ...r, title, blocks: [...blocks.values()], linkedCerts: links });
  const blockUpdate = (id: string, change: Partial<ResumeBlock>) => {
    const b = { ...blocks.get(id)!, ...change };
    blocks.set(id, b);
    return b;
  };
  fakeCore({
    list_resumes: () => [current()],
    list_certs: () => [diploma, idCard],
    update_resume_block: (a) => blockUpdate(a.blockId as string, { contentJson: a.content as string }),
    set_resume_block_visible: (a) => blockUpdate(a.blockId as string, { isVisible: a.visible as boolean }),
    update_resume: (a) => {
      title = a.title as string;
      return current();
    },
    delete_resume: () => null,
    link_cert_to_resume: (a) => {
      links = [...links, a.certId as string];
      return null;
    },
    unlink_cert_from_resume: (a) => {
      links = links.filter((id) => id !== a.certId);
      return null;
    },
    export_resume_document: () => '/home/u/Desktop/李四_后端工程师_简历.pdf',
    open_exported_file: () => null,
    reveal_exported_file: () => null,
    ...overrides,
  });
}

function show(r: Resume = sample()) {
  resumeStore.setState({ resumes: [r], selectedResume: r });
  return render(
    <>
      <ResumesPage />
      <Notices />
    </>,
  );
}

const editor = (title: string) => screen.getByRole('textbox', { name: title });
const stateOf = (title: string) =>
  within(editor(title).closest('[data-testid="resume-block"]') as HTMLElement).getByTestId('save-state');

describe('ResumeDetailView editing', () => {
  it('saves a section on blur and with Ctrl+S, showing saved and unsaved', async () => {
    detailCore(sample());
    show();
    expect(stateOf('基本信息')).toHaveTextContent('已保存');

    await userEvent.clear(editor('基本信息'));
    await userEvent.type(editor('基本信息'), '张三{Enter}电话 138');
    expect(stateOf('基本信息')).toHaveTextContent('未保存');
    expect(callsOf('update_resume_block')).toHaveLength(0);
    await userEvent.tab();
    await waitFor(() => expect(stateOf('基本信息')).toHaveTextContent('已保存'));
    expect(callsOf('update_resume_block')).toEqual([{ blockId: 'r1-b0', content: '张三\n电话 138' }]);
    // The state is read with the editor and said when a save lands.
    expect(editor('基本信息')).toHaveAccessibleDescription('已保存');
    expect(screen.getByRole('status')).toHaveTextContent('基本信息 已保存');

    await userEvent.type(editor('证书资质'), '英语六级');
    await userEvent.keyboard('{Control>}s{/Control}');
    await waitFor(() => expect(stateOf('证书资质')).toHaveTextContent('已保存'));
    expect(editor('证书资质')).toHaveFocus();
    expect(callsOf('update_resume_block').at(-1)).toEqual({ blockId: 'r1-b1', content: '英语六级' });
    // Typing back to the saved text is not a change.
    await userEvent.type(editor('证书资质'), 'x{Backspace}');
    expect(stateOf('证书资质')).toHaveTextContent('已保存');
  });

  it('keeps text typed while a save is under way as unsaved', async () => {
    const answer = deferred<ResumeBlock>();
    detailCore(sample(), { update_resume_block: () => answer.promise });
    show();
    fireEvent.change(editor('基本信息'), { target: { value: 'A' } });
    fireEvent.blur(editor('基本信息'));
    await waitFor(() => expect(stateOf('基本信息')).toHaveTextContent('保存中…'));
    fireEvent.change(editor('基本信息'), { target: { value: 'AB' } });
    await act(async () => answer.resolve({ ...sample().blocks[0], contentJson: 'A' }));
    expect(stateOf('基本信息')).toHaveTextContent('未保存');
    expect(editor('基本信息')).toHaveValue('AB');
  });

  it('hides a section from the export and shows it again', async () => {
    detailCore(sample());
    show();
    const toggle = screen.getByRole('button', { name: '导出时隐藏 基本信息' });
    expect(toggle).toHaveAttribute('aria-pressed', 'false');
    await userEvent.click(toggle);
    expect(await screen.findByText('导出时隐藏')).toBeInTheDocument();
    expect(toggle).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(screen.getByRole('button', { name: '导出时隐藏 基本信息' }));
    await waitFor(() => expect(screen.queryByText('导出时隐藏')).toBeNull());
    expect(toggle).toHaveAttribute('aria-pressed', 'false');
    expect(callsOf('set_resume_block_visible')).toEqual([
      { blockId: 'r1-b0', visible: false },
      { blockId: 'r1-b0', visible: true },
    ]);
  });
});

describe('ResumeDetailView unsaved guard', () => {
  it('saves before leaving and asks only when text could not be saved', async () => {
    detailCore(sample());
    show();
    await userEvent.type(editor('基本信息'), '，新的');
    await userEvent.click(screen.getByRole('button', { name: '← 返回列表' }));
    await waitFor(() => expect(resumeStore.getState().selectedResume).toBeNull());
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(callsOf('update_resume_block')).toEqual([{ blockId: 'r1-b0', content: '旧内容，新的' }]);
  });

  it('stays with the text when the save failed and leaving is not confirmed', async () => {
    detailCore(sample(), {
      update_resume_block: () => {
        throw '数据库错误: disk I/O error';
      },
    });
    show();
    await userEvent.type(editor('基本信息'), '！');
    const back = screen.getByRole('button', { name: '← 返回列表' });
    await userEvent.click(back);
    const ask = await screen.findByRole('alertdialog', { name: '返回列表' });
    expect(ask).toHaveAccessibleDescription(LEAVE_QUESTION);
    expect(within(ask).getByRole('button', { name: '继续编辑' })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(back).toHaveFocus();
    expect(screen.getAllByRole('alert')[0]).toHaveTextContent('数据库错误: disk I/O error');
    expect(editor('基本信息')).toHaveValue('旧内容！');
    expect(stateOf('基本信息')).toHaveTextContent('未保存');

    await userEvent.click(back);
    await userEvent.click(
      within(await screen.findByRole('alertdialog')).getByRole('button', { name: '放弃更改' }),
    );
    await waitFor(() => expect(resumeStore.getState().selectedResume).toBeNull());
    expect(resumeStore.getState().drafts).toEqual({});
  });

  it('keeps unsaved text when the page is left and shown again', async () => {
    detailCore(sample(), {
      update_resume_block: () => {
        throw '数据库错误: locked';
      },
    });
    const { unmount } = show();
    await userEvent.type(editor('基本信息'), '？');
    await userEvent.tab();
    unmount();
    show(resumeStore.getState().selectedResume!);
    expect(editor('基本信息')).toHaveValue('旧内容？');
    expect(stateOf('基本信息')).toHaveTextContent('未保存');
  });
});

describe('ResumeDetailView certificates', () => {
  it('closes the link dialog with Escape and gives the focus back to its button', async () => {
    detailCore(sample());
    show();
    const opener = screen.getByRole('button', { name: '关联证件' });
    await userEvent.click(opener);
    expect(screen.getByRole('dialog', { name: '关联证件' })).toBeInTheDocument();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(opener).toHaveFocus();
  });

  it('links and unlinks certificates, which show in the certificate section', async () => {
    detailCore(sample());
    show();
    const section = editor('证书资质').closest('[data-testid="resume-block"]') as HTMLElement;
    expect(within(section).getByText('尚未关联证件')).toBeInTheDocument();

    await userEvent.click(within(section).getByRole('button', { name: '关联证件' }));
    const dialog = screen.getByRole('dialog', { name: '关联证件' });
    const rows = within(dialog).getAllByRole('checkbox');
    expect(rows.map((r) => r.getAttribute('aria-label'))).toEqual(['学历证书 学士学位证', '身份证 居民身份证']);
    await userEvent.click(within(dialog).getByRole('checkbox', { name: '学历证书 学士学位证' }));
    await waitFor(() =>
      expect(within(dialog).getByRole('checkbox', { name: '学历证书 学士学位证' })).toBeChecked(),
    );
    expect(callsOf('link_cert_to_resume')).toEqual([{ resumeId: 'r1', certId: 'c1' }]);
    await userEvent.click(within(dialog).getByRole('button', { name: '完成' }));
    expect(within(section).getByRole('list', { name: '已关联证件' })).toHaveTextContent('学士学位证（学历证书）');

    await userEvent.click(within(section).getByRole('button', { name: '关联证件' }));
    await userEvent.click(screen.getByRole('checkbox', { name: '学历证书 学士学位证' }));
    await waitFor(() => expect(within(section).getByText('尚未关联证件')).toBeInTheDocument());
    expect(callsOf('unlink_cert_from_resume')).toEqual([{ resumeId: 'r1', certId: 'c1' }]);
  });

  it('leaves the box unchecked when linking fails', async () => {
    detailCore(sample(), {
      link_cert_to_resume: () => {
        throw '数据库错误: UNIQUE constraint failed';
      },
    });
    show();
    await userEvent.click(screen.getByRole('button', { name: '关联证件' }));
    const box = await screen.findByRole('checkbox', { name: '身份证 居民身份证' });
    await userEvent.click(box);
    expect(await screen.findByRole('alert')).toHaveTextContent('UNIQUE constraint failed');
    expect(box).not.toBeChecked();
  });
});

describe('ResumeDetailView title and deletion', () => {
  it('renames with the trimmed title and refuses a blank one', async () => {
    detailCore(sample());
    show();
    await userEvent.click(screen.getByRole('button', { name: '重命名' }));
    const input = screen.getByRole('textbox', { name: '简历标题' });
    await userEvent.clear(input);
    await userEvent.type(input, '   ');
    await userEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(input).toHaveAttribute('aria-invalid', 'true');
    expect(input).toHaveAccessibleDescription(TITLE_REQUIRED);
    expect(input).toHaveFocus();
    await userEvent.type(input, '{Enter}');
    expect(callsOf('update_resume')).toHaveLength(0);
    await userEvent.type(input, ' 新标题 {Enter}');
    expect(await screen.findByRole('heading', { name: '新标题' })).toBeInTheDocument();
    expect(callsOf('update_resume')).toEqual([{ resumeId: 'r1', title: '新标题' }]);
    expect(resumeStore.getState().resumes[0].title).toBe('新标题');
  });

  it('deletes only after confirmation in its own dialog and returns to the list', async () => {
    detailCore(sample());
    show();
    const opener = screen.getByRole('button', { name: '删除' });
    await userEvent.click(opener);
    const ask = screen.getByRole('alertdialog', { name: '删除简历“我的简历”' });
    expect(ask).toHaveAccessibleDescription(
      '确定删除简历“我的简历”吗？其内容与证件关联将一并删除，证件本身保留。',
    );
    await userEvent.click(within(ask).getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(opener).toHaveFocus();
    expect(callsOf('delete_resume')).toHaveLength(0);

    await userEvent.click(opener);
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(resumeStore.getState().selectedResume).toBeNull());
    expect(callsOf('delete_resume')).toEqual([{ resumeId: 'r1' }]);
    expect(resumeStore.getState().resumes).toEqual([]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('heading', { level: 1 })).toHaveFocus();
  });

  it('stays on the résumé, focus back on 删除, when the delete fails', async () => {
    detailCore(sample(), {
      delete_resume: () => {
        throw '数据库错误: busy';
      },
    });
    show();
    const opener = screen.getByRole('button', { name: '删除' });
    await userEvent.click(opener);
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(resumeStore.getState().selectedResume?.id).toBe('r1');
    expect(opener).toHaveFocus();
  });
});

describe('ResumeDetailView export feedback', () => {
  it('saves typed text first and offers to open the file and its folder', async () => {
    detailCore(sample());
    show();
    fireEvent.change(editor('基本信息'), { target: { value: '导出前写的' } });
    await userEvent.click(screen.getByRole('button', { name: '导出PDF' }));
    const notice = await screen.findByRole('status');
    expect(callsOf('update_resume_block')).toEqual([{ blockId: 'r1-b0', content: '导出前写的' }]);
    expect(notice).toHaveTextContent('已导出到 /home/u/Desktop/李四_后端工程师_简历.pdf');
    await userEvent.click(within(notice).getByRole('button', { name: '打开文件' }));
    await userEvent.click(within(notice).getByRole('button', { name: '打开所在文件夹' }));
    const path = '/home/u/Desktop/李四_后端工程师_简历.pdf';
    expect(callsOf('open_exported_file')).toEqual([{ path }]);
    expect(callsOf('reveal_exported_file')).toEqual([{ path }]);
  });
});
