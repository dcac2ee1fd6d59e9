import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import type { CertFieldDef, CertType } from '../../lib/types';
import { noticeStore } from '../../lib/notices';
import { certStore } from '../certs/certStore';
import { callsOf, cert, certType, deferred, fakeCore, field, idCardType } from '../../test/fakeCore';
import { CertTypeManager } from './CertTypeManager';

const degree = certType('t-deg', '学历证书', [
  field('d-school', '学校'),
  field('d-level', '学历', { fieldType: 'select', optionsJson: '["本科","硕士"]' }),
]);
const empty = certType('t-empty', '空类型', []);

beforeEach(() => {
  certStore.setState({ view: 'type-manage', certTypes: [idCardType, degree, empty] });
});

const rows = () => screen.getAllByTestId('type-row');
const editor = () => screen.getByRole('dialog');
const fieldRows = () => within(editor()).queryAllByTestId('field-row');

async function openEditorFor(index: number) {
  await userEvent.click(within(rows()[index]).getByRole('button', { name: /^编辑类型 / }));
  return editor();
}

describe('CertTypeManager list', () => {
  it('shows counts, preset marks, and delete only for user types', () => {
    render(<CertTypeManager />);
    expect(rows().map((r) => r.querySelector('.type-meta')!.textContent)).toEqual([
      '3 个字段 · 预设',
      '2 个字段 ',
      '0 个字段 ',
    ]);
    expect(within(rows()[0]).queryByRole('button', { name: /^删除类型/ })).toBeNull();
    // Each row's buttons name the type they act on.
    expect(within(rows()[1]).getByRole('button', { name: '删除类型 学历证书' })).toBeInTheDocument();
    expect(within(rows()[0]).getByRole('button', { name: '编辑类型 身份证' })).toBeInTheDocument();
  });

  it.each([
    ['取消', 0, 3],
    ['Escape', 0, 3],
    ['删除', 1, 2],
  ])('deletes a type only after confirmation in its own dialog (answered with %s)', async (answer, calls, left) => {
    const kept = cert('c', degree, '我的学位');
    certStore.setState({ certs: [kept] });
    fakeCore({ delete_cert_type: () => null });
    render(<CertTypeManager />);
    const opener = within(rows()[1]).getByRole('button', { name: '删除类型 学历证书' });
    await userEvent.click(opener);
    const dialog = screen.getByRole('alertdialog', { name: '删除类型“学历证书”' });
    expect(dialog).toHaveAccessibleDescription('确定删除此证件类型？相关证件也会被删除。');
    expect(within(dialog).getByRole('button', { name: '取消' })).toHaveFocus();
    if (answer === 'Escape') await userEvent.keyboard('{Escape}');
    else await userEvent.click(within(dialog).getByRole('button', { name: answer }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(callsOf('delete_cert_type')).toHaveLength(calls);
    expect(rows()).toHaveLength(left);
    // The core removed the type's certificates with it; so does the list, at once.
    expect(certStore.getState().certs).toEqual(answer === '删除' ? [] : [kept]);
    // The focus goes back to 删除, or to the heading once the row is gone.
    if (answer === '删除') expect(screen.getByRole('heading', { level: 1 })).toHaveFocus();
    else expect(opener).toHaveFocus();
  });

  it('keeps the row, and the focus on its 删除, when the delete fails', async () => {
    fakeCore({
      delete_cert_type: () => {
        throw '数据库错误: busy';
      },
    });
    render(<CertTypeManager />);
    const opener = within(rows()[1]).getByRole('button', { name: '删除类型 学历证书' });
    await userEvent.click(opener);
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(rows()).toHaveLength(3);
    expect(opener).toHaveFocus();
  });

  it('the back link returns to the list view', async () => {
    render(<CertTypeManager />);
    await userEvent.click(screen.getByRole('button', { name: '返回列表' }));
    expect(certStore.getState().view).toBe('list');
  });
});

describe('type editor', () => {
  it('adds trimmed fields on Enter and with the button, keeping the chosen type', async () => {
    render(<CertTypeManager />);
    await userEvent.click(screen.getByRole('button', { name: '新建类型' }));
    expect(within(editor()).getByRole('heading')).toHaveTextContent('新建类型');
    expect(within(editor()).getByLabelText('类型名称')).toHaveFocus();
    const nameInput = within(editor()).getByPlaceholderText('字段名');

    await userEvent.type(nameInput, '   {Enter}');
    expect(fieldRows()).toHaveLength(0);

    await userEvent.selectOptions(within(editor()).getByLabelText('字段类型'), 'date');
    await userEvent.type(nameInput, '  签发日期 {Enter}');
    expect(nameInput).toHaveValue('');
    await userEvent.type(nameInput, '备注');
    await userEvent.click(within(editor()).getByRole('button', { name: '添加字段' }));

    const shown = (r: HTMLElement) => [(within(r).getByLabelText('字段名称') as HTMLInputElement).value, r.textContent];
    expect(fieldRows().map(shown)).toEqual([
      ['签发日期', '日期'],
      ['备注', '日期'],
    ]);
    expect(within(editor()).getByLabelText('字段类型')).toHaveValue('date');
  });

  it('does not add while an input method is composing', () => {
    render(<CertTypeManager />);
    fireEvent.click(screen.getByRole('button', { name: '新建类型' }));
    const nameInput = within(editor()).getByPlaceholderText('字段名');
    fireEvent.change(nameInput, { target: { value: 'xingming' } });
    fireEvent.keyDown(nameInput, { key: 'Enter', isComposing: true });
    expect(fieldRows()).toHaveLength(0);
  });

  it('toggles the lock and removes fields in the working copy, then saves the edit', async () => {
    const renamed = { ...idCardType, name: '居民身份证' };
    fakeCore({ update_cert_type: () => renamed });
    render(<CertTypeManager />);
    await openEditorFor(0);
    expect(within(editor()).getByRole('heading')).toHaveTextContent('编辑类型');

    // The lock keeps its name, which says which field it is for; only its pressed state changes.
    const lock = within(fieldRows()[0]).getByRole('button', { name: '加密 姓名' });
    expect(lock).toHaveAttribute('aria-pressed', 'false');
    await userEvent.click(lock);
    expect(within(fieldRows()[0]).getByRole('button', { name: '加密 姓名' })).toHaveAttribute('aria-pressed', 'true');
    expect(within(fieldRows()[1]).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual([
      '上移 身份证号',
      '下移 身份证号',
      '加密 身份证号',
      '删除字段 身份证号',
    ]);
    await userEvent.click(within(fieldRows()[2]).getByRole('button', { name: '删除字段 住址' }));
    expect(fieldRows()).toHaveLength(2);
    // The store's type is untouched until the save succeeds.
    expect(certStore.getState().certTypes[0].fields[0].isEncrypted).toBe(false);

    await userEvent.type(within(editor()).getByLabelText('类型名称'), ' ');
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    const [args] = callsOf('update_cert_type');
    expect(args.id).toBe('t-id');
    expect(args.name).toBe('身份证 ');
    expect((args.fields as CertFieldDef[]).map((f) => [f.id, f.isEncrypted])).toEqual([
      ['f-name', true],
      ['f-number', true],
    ]);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(rows()[0]).toHaveTextContent('居民身份证');
  });

  it('keeps options of a select field through an edit', async () => {
    fakeCore({ update_cert_type: () => degree });
    render(<CertTypeManager />);
    await openEditorFor(1);
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    const fields = callsOf('update_cert_type')[0].fields as CertFieldDef[];
    expect(fields[1]).toEqual(degree.fields[1]);
  });

  it('creates a new type, appended last', async () => {
    fakeCore({
      create_cert_type: (args) => certType('t-new', args.name as string, args.fields as CertFieldDef[]),
    });
    render(<CertTypeManager />);
    await userEvent.click(screen.getByRole('button', { name: '新建类型' }));
    await userEvent.type(within(editor()).getByLabelText('类型名称'), '驾驶证');
    await userEvent.type(within(editor()).getByPlaceholderText('字段名'), '准驾车型{Enter}');
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    const [args] = callsOf('create_cert_type');
    expect(args.name).toBe('驾驶证');
    expect((args.fields as CertFieldDef[])[0]).toMatchObject({
      fieldName: '准驾车型',
      fieldType: 'text',
      optionsJson: null,
      sortOrder: 0,
      isEncrypted: false,
    });
    expect(rows().at(-1)).toHaveTextContent('驾驶证1 个字段');
  });

  it.each([
    ['a blank name', '   ', () => null, 0],
    [
      'a failed save',
      '新类型',
      () => {
        throw '数据库错误: busy';
      },
      1,
    ],
  ])('stays open with the working copy after %s', async (_label, name, answer, calls) => {
    fakeCore({ create_cert_type: answer });
    render(<CertTypeManager />);
    await userEvent.click(screen.getByRole('button', { name: '新建类型' }));
    await userEvent.type(within(editor()).getByLabelText('类型名称'), name);
    await userEvent.type(within(editor()).getByPlaceholderText('字段名'), 'a{Enter}');
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    expect(callsOf('create_cert_type')).toHaveLength(calls);
    expect(editor()).toBeInTheDocument();
    expect(fieldRows()).toHaveLength(1);
    expect(within(editor()).getByLabelText('类型名称')).toHaveValue(name);
  });

  it.each([
    ['   ', '请输入类型名称'],
    [' 学历证书 ', '已有名为“学历证书”的类型'],
  ])('refuses the name %j at its input, which takes the focus', async (name, message) => {
    fakeCore({ create_cert_type: () => null });
    render(<CertTypeManager />);
    await userEvent.click(screen.getByRole('button', { name: '新建类型' }));
    const input = within(editor()).getByLabelText('类型名称');
    await userEvent.type(input, name);
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    expect(callsOf('create_cert_type')).toHaveLength(0);
    expect(input).toHaveAttribute('aria-invalid', 'true');
    expect(input).toHaveAccessibleDescription(message);
    expect(input).toHaveFocus();
    await userEvent.type(input, '2');
    expect(input).not.toHaveAttribute('aria-invalid');
  });

  it('ignores overlay clicks; 取消 discards the copy but the new-field inputs survive', async () => {
    render(<CertTypeManager />);
    await openEditorFor(2);
    await userEvent.type(within(editor()).getByPlaceholderText('字段名'), 'x{Enter}草稿');
    await userEvent.selectOptions(within(editor()).getByLabelText('字段类型'), 'number');
    await userEvent.click(screen.getByTestId('modal-overlay'));
    expect(editor()).toBeInTheDocument();
    await userEvent.click(within(editor()).getByRole('button', { name: '取消' }));
    // The added field is a change: dropping it is asked first.
    await userEvent.click(screen.getByRole('button', { name: '放弃更改' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(certStore.getState().certTypes[2].fields).toHaveLength(0);

    await openEditorFor(2);
    expect(fieldRows()).toHaveLength(0);
    expect(within(editor()).getByPlaceholderText('字段名')).toHaveValue('草稿');
    expect(within(editor()).getByLabelText('字段类型')).toHaveValue('number');
  });
});

describe('type editor saving once', () => {
  it('ignores a second click while the save runs', async () => {
    const answer = deferred<CertType>();
    fakeCore({ create_cert_type: () => answer.promise });
    render(<CertTypeManager />);
    fireEvent.click(screen.getByRole('button', { name: '新建类型' }));
    fireEvent.change(within(editor()).getByLabelText('类型名称'), { target: { value: '新类型' } });
    const save = within(editor()).getByRole('button', { name: '保存' });
    fireEvent.click(save);
    fireEvent.click(save);
    await act(async () => answer.resolve(certType('t-new', '新类型', [])));
    expect(callsOf('create_cert_type')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('type editor for a type in use', () => {
  it('creates select fields with options and date fields, renames and reorders in place', async () => {
    fakeCore({ update_cert_type: (args) => ({ ...idCardType, fields: args.fields }) });
    render(<CertTypeManager />);
    await openEditorFor(0);
    const nameInput = within(editor()).getByPlaceholderText('字段名');

    await userEvent.selectOptions(within(editor()).getByLabelText('字段类型'), 'select');
    await userEvent.type(nameInput, '证件状态{Enter}');
    expect(fieldRows()).toHaveLength(3); // no options yet: not added
    await userEvent.type(within(editor()).getByLabelText('新字段的选项'), '有效，挂失、 有效 ,注销{Enter}');
    await userEvent.selectOptions(within(editor()).getByLabelText('字段类型'), 'date');
    await userEvent.type(nameInput, '签发日期{Enter}');

    const renamed = within(fieldRows()[0]).getByLabelText('字段名称');
    await userEvent.clear(renamed);
    await userEvent.type(renamed, '全名');
    await userEvent.tab();
    await userEvent.click(within(fieldRows()[0]).getByRole('button', { name: /^下移 / }));
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));

    const sent = callsOf('update_cert_type')[0].fields as CertFieldDef[];
    expect(sent.map((f) => [f.id.startsWith('f-') ? f.id : 'new', f.fieldName, f.fieldType, f.optionsJson])).toEqual([
      ['f-number', '身份证号', 'text', null],
      ['f-name', '全名', 'text', null],
      ['f-address', '住址', 'textarea', null],
      ['new', '证件状态', 'select', '["有效","挂失","注销"]'],
      ['new', '签发日期', 'date', null],
    ]);
  });

  it('Esc cancels the editor and a refusal keeps it open with the working copy', async () => {
    fakeCore({
      update_cert_type: () => {
        throw '数据库错误: 字段“住址”已有数据，不能删除';
      },
    });
    render(<CertTypeManager />);
    await openEditorFor(0);
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();

    await openEditorFor(0);
    await userEvent.click(within(fieldRows()[2]).getByRole('button', { name: '删除字段 住址' }));
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    expect(fieldRows()).toHaveLength(2);
    expect(within(editor()).getByRole('button', { name: '保存' })).toBeEnabled();
    expect(noticeStore.getState().notices).toMatchObject([
      { kind: 'failure', text: '数据库错误: 字段“住址”已有数据，不能删除' },
    ]);
    expect(certStore.getState().certTypes[0]).toBe(idCardType);
  });
});
