import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notices } from '../../components/Notices';
import type { Resume, ResumeEntry, ResumeHeader } from '../../lib/types';
import { callsOf, cert, certType, deferred, entry, fakeCore, field, resume } from '../../test/fakeCore';
import { moved } from './entries';
import { ResumesPage } from './ResumesPage';
import { resumeStore } from './resumeStore';

type Handlers = Parameters<typeof fakeCore>[0];

const school = entry('e1', { organisation: '清华大学', role: '计算机科学 学士', start: '2015-09', end: '2019-06' });
const firstJob = entry('e2', { organisation: '甲公司', role: '工程师', start: '2019-07', end: '2021-03' });
const secondJob = entry('e3', { organisation: '乙公司', role: '高级工程师', start: '2021-04', current: true });

function sample(): Resume {
  return resume('r1', '我的简历', [
    { title: '教育背景', blockType: 'education', kind: 'entries', entries: [school] },
    { title: '工作经历', blockType: 'work', kind: 'entries', entries: [firstJob, secondJob] },
    { title: '自我评价', blockType: 'eval', contentJson: '踏实' },
  ]);
}

/** A core that keeps the résumé and answers each change with the whole résumé, as the real one. */
function entriesCore(start: Resume, overrides: Handlers = {}) {
  let r = structuredClone(start);
  let next = 10;
  const blockOf = (entryId: string) => r.blocks.find((b) => b.entries.some((e) => e.id === entryId))!;
  const changeBlock = (blockId: string, change: (entries: ResumeEntry[]) => ResumeEntry[]) => {
    r = { ...r, blocks: r.blocks.map((b) => (b.id === blockId ? { ...b, entries: change(b.entries) } : b)) };
    return r;
  };
  return fakeCore({
    list_resumes: () => [r],
    list_certs: () => [],
    add_resume_entry: (a) => {
      const added = { ...(a.entry as ResumeEntry), id: `e${next++}` };
      return changeBlock(a.blockId as string, (list) => {
        const out = [...list];
        out.splice((a.index as number | undefined) ?? out.length, 0, added);
        return out;
      });
    },
    update_resume_entry: (a) =>
      changeBlock(blockOf(a.entryId as string).id, (list) =>
        list.map((e) => (e.id === a.entryId ? { ...(a.entry as ResumeEntry), id: e.id } : e)),
      ),
    move_resume_entry: (a) => {
      const block = blockOf(a.entryId as string);
      const from = block.entries.findIndex((e) => e.id === a.entryId);
      return changeBlock(block.id, (list) => moved(list, from, a.toIndex as number));
    },
    delete_resume_entry: (a) =>
      changeBlock(blockOf(a.entryId as string).id, (list) => list.filter((e) => e.id !== a.entryId)),
    move_resume_section: (a) => {
      const from = r.blocks.findIndex((b) => b.id === a.blockId);
      r = { ...r, blocks: moved(r.blocks, from, a.toIndex as number) };
      return r;
    },
    set_resume_header: (a) => {
      r = { ...r, header: a.header as ResumeHeader };
      return r;
    },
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

const entryCards = () => screen.getAllByTestId('resume-entry');
const organisations = () =>
  entryCards().map((card) => (within(card).getAllByRole('textbox')[0] as HTMLInputElement).value);

describe('entries', () => {
  it('moves an entry with Alt+↑ and Alt+↓, keeping the focus and saying where it went', async () => {
    entriesCore(sample());
    show();
    const input = screen.getByDisplayValue('乙公司');
    input.focus();
    await userEvent.keyboard('{Alt>}{ArrowUp}{/Alt}');
    await waitFor(() => expect(organisations()).toEqual(['清华大学', '乙公司', '甲公司']));
    expect(callsOf('move_resume_entry')).toEqual([{ entryId: 'e3', toIndex: 0 }]);
    expect(screen.getByDisplayValue('乙公司')).toHaveFocus();
    expect(screen.getByRole('status')).toHaveTextContent('“乙公司”已移到第 1 项，共 2 项');
    // Neither past the top nor into another section, and the section itself stays put.
    await userEvent.keyboard('{Alt>}{ArrowUp}{/Alt}');
    expect(callsOf('move_resume_entry')).toHaveLength(1);
    expect(callsOf('move_resume_section')).toHaveLength(0);

    await userEvent.keyboard('{Alt>}{ArrowDown}{/Alt}');
    await waitFor(() => expect(organisations()).toEqual(['清华大学', '甲公司', '乙公司']));
    expect(callsOf('move_resume_entry').at(-1)).toEqual({ entryId: 'e3', toIndex: 1 });
  });

  it('moves a section with Alt+↓ from its heading controls', async () => {
    entriesCore(sample());
    show();
    const grip = screen.getByRole('button', { name: '移动部分“教育背景”' });
    grip.focus();
    await userEvent.keyboard('{Alt>}{ArrowDown}{/Alt}');
    await waitFor(() =>
      expect(screen.getAllByTestId('resume-block').map((b) => b.getAttribute('aria-label'))).toEqual([
        '工作经历',
        '教育背景',
        '自我评价',
      ]),
    );
    expect(callsOf('move_resume_section')).toEqual([{ blockId: 'r1-b0', toIndex: 1 }]);
    expect(screen.getByRole('button', { name: '移动部分“教育背景”' })).toHaveFocus();
  });

  it('moves an entry dropped on another one', async () => {
    entriesCore(sample());
    show();
    const [, first, second] = entryCards();
    const grip = within(second).getByRole('button', { name: '移动“乙公司”' });
    fireEvent.dragStart(grip, { dataTransfer: { setData: () => {}, effectAllowed: '' } });
    fireEvent.dragOver(first, { dataTransfer: { dropEffect: '' } });
    fireEvent.drop(first, { dataTransfer: {} });
    await waitFor(() => expect(organisations()).toEqual(['清华大学', '乙公司', '甲公司']));
    expect(callsOf('move_resume_entry')).toEqual([{ entryId: 'e3', toIndex: 0 }]);
  });

  it('deletes an entry and puts it back, unsaved changes included, with 撤销', async () => {
    entriesCore(sample());
    show();
    const card = entryCards()[1];
    fireEvent.change(within(card).getByLabelText('职位'), { target: { value: '技术负责人' } });
    await userEvent.click(within(card).getByRole('button', { name: '删除“甲公司”' }));
    await waitFor(() => expect(organisations()).toEqual(['清华大学', '乙公司']));
    expect(callsOf('delete_resume_entry')).toEqual([{ entryId: 'e2' }]);
    expect(within(screen.getAllByTestId('resume-block')[1]).getByRole('button', { name: '添加条目' })).toHaveFocus();

    const notice = screen.getByText('已删除“甲公司”').closest('[data-testid="notice"]') as HTMLElement;
    await userEvent.click(within(notice).getByRole('button', { name: '撤销' }));
    await waitFor(() => expect(organisations()).toEqual(['清华大学', '甲公司', '乙公司']));
    const [again] = callsOf('add_resume_entry');
    expect(again).toMatchObject({ blockId: 'r1-b1', index: 0, entry: { organisation: '甲公司', role: '技术负责人' } });
    expect(await screen.findByText('已恢复“甲公司”')).toBeInTheDocument();
    expect(screen.queryByText('已删除“甲公司”')).toBeNull();
  });

  it('saves an entry when the focus leaves it, with the month as chosen', async () => {
    entriesCore(sample());
    show();
    const card = entryCards()[0];
    await userEvent.click(within(card).getByLabelText('学历与专业'));
    await userEvent.keyboard('，辅修数学');
    await userEvent.selectOptions(within(card).getByLabelText('结束年份'), '2020');
    expect(within(card).getByLabelText('结束年份')).toHaveValue('2020');
    expect(callsOf('update_resume_entry')).toHaveLength(0);
    await userEvent.click(within(entryCards()[1]).getByLabelText('公司'));
    await waitFor(() => expect(callsOf('update_resume_entry')).toHaveLength(1));
    expect(callsOf('update_resume_entry')[0]).toEqual({
      entryId: 'e1',
      entry: { ...school, role: '计算机科学 学士，辅修数学', end: '2020-06' },
    });
  });

  it('adds an entry and puts the focus in it', async () => {
    entriesCore(sample());
    show();
    const section = screen.getAllByTestId('resume-block')[0];
    await userEvent.click(within(section).getByRole('button', { name: '添加条目' }));
    await waitFor(() => expect(within(section).getAllByTestId('resume-entry')).toHaveLength(2));
    expect(within(section).getAllByLabelText('学校')[1]).toHaveFocus();
  });
});

describe('text sections', () => {
  it('turns a text section into entries only after the question', async () => {
    const converted = deferred<Resume>();
    entriesCore(sample(), { convert_resume_section_to_entries: () => converted.promise });
    show();
    await userEvent.click(screen.getByRole('button', { name: '自我评价 转为条目' }));
    const ask = screen.getByRole('alertdialog', { name: '转为条目：自我评价' });
    await userEvent.click(within(ask).getByRole('button', { name: '取消' }));
    expect(callsOf('convert_resume_section_to_entries')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: '自我评价 转为条目' }));
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '转为条目' }));
    expect(callsOf('convert_resume_section_to_entries')).toEqual([{ blockId: 'r1-b2' }]);
    const after = sample();
    after.blocks[2] = { ...after.blocks[2], kind: 'entries', entries: [entry('e9', { bullets: ['踏实'] })] };
    await act(async () => converted.resolve(after));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.queryByRole('textbox', { name: '自我评价' })).toBeNull();
    expect(within(screen.getAllByTestId('resume-block')[2]).getByLabelText('要点（每行一条）')).toHaveValue('踏实');
  });
});

describe('header', () => {
  it('fills in from the account and identity card only what the person ticks', async () => {
    entriesCore(sample(), {
      suggest_resume_header: () => ({
        name: '张三',
        targetRole: '',
        phone: '13800138000',
        email: '',
        city: '北京',
        links: [],
        hasPhoto: false,
      }),
    });
    show();
    await userEvent.type(screen.getByLabelText('城市'), '上海');
    await userEvent.click(screen.getByRole('button', { name: '从账户和身份证填入' }));
    const dialog = await screen.findByRole('dialog', { name: '从账户和身份证填入' });
    // Empty fields are ticked, a field already written is not.
    const boxes = within(dialog).getAllByRole('checkbox');
    expect(boxes.map((b) => [b.closest('label')!.textContent, (b as HTMLInputElement).checked])).toEqual([
      ['姓名张三', true],
      ['电话13800138000', true],
      ['城市北京（现为 上海）', false],
    ]);
    await userEvent.click(boxes[1]);
    expect(callsOf('set_resume_header')).toHaveLength(0);
    await userEvent.click(within(dialog).getByRole('button', { name: '填入所选' }));
    await waitFor(() => expect(callsOf('set_resume_header')).toHaveLength(1));
    expect(callsOf('set_resume_header')[0]).toMatchObject({
      resumeId: 'r1',
      header: { name: '张三', phone: '', city: '上海' },
    });
    expect(screen.getByLabelText('姓名')).toHaveValue('张三');
  });
});

describe('certificate fields', () => {
  it('stores the fields ticked for a linked certificate', async () => {
    const diplomaType = certType('t-dip', '学历证书', [field('f1', '证书编号'), field('f2', '颁发机构')]);
    const linked = { ...sample(), linkedCerts: ['c1'] };
    linked.blocks.push({ ...linked.blocks[2], id: 'r1-b3', title: '证书资质', blockType: 'cert', contentJson: '' });
    entriesCore(linked, {
      list_certs: () => [cert('c1', diplomaType, '学士学位证')],
      list_resume_cert_fields: () => [
        { fieldId: 'f1', name: '证书编号', chosen: true },
        { fieldId: 'f2', name: '颁发机构', chosen: false },
      ],
      set_resume_cert_fields: () => linked,
    });
    show(linked);
    await userEvent.click(await screen.findByRole('button', { name: '选择“学士学位证”显示的项目' }));
    const dialog = await screen.findByRole('dialog', { name: '“学士学位证”在简历中显示的项目' });
    await userEvent.click(await within(dialog).findByRole('checkbox', { name: '颁发机构' }));
    await userEvent.click(within(dialog).getByRole('checkbox', { name: '证书编号' }));
    await userEvent.click(within(dialog).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(callsOf('list_resume_cert_fields')).toEqual([{ resumeId: 'r1', certId: 'c1' }]);
    expect(callsOf('set_resume_cert_fields')).toEqual([{ resumeId: 'r1', certId: 'c1', fieldIds: ['f2'] }]);
  });
});
