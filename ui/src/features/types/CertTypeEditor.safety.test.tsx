import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { certStore } from '../certs/certStore';
import { callsOf, cert, certType, fakeCore, field, idCardType } from '../../test/fakeCore';
import { CertTypeManager } from './CertTypeManager';

const degree = certType('t-deg', '学历证书', [field('d-school', '学校'), field('d-year', '年份')]);

// Two certificates of the identity card: both filled 住址, one 姓名; the number is empty in both.
const certsOfIdCard = [
  cert('c1', idCardType, '甲', { 'f-name': '张三', 'f-number': '', 'f-address': '北京' }),
  cert('c2', idCardType, '乙', { 'f-name': '', 'f-number': '', 'f-address': '上海' }),
];

function core(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return fakeCore({
    list_certs: (args) => (args.typeId === 't-id' ? certsOfIdCard : []),
    update_cert_type: (args) => ({ ...idCardType, name: args.name, fields: args.fields }),
    create_cert_type: (args) => certType('t-new', args.name as string, []),
    ...extra,
  });
}

beforeEach(() => {
  certStore.setState({ view: 'type-manage', certTypes: [idCardType, degree] });
});

const editor = () => screen.getByRole('dialog');
const fieldRows = () => within(editor()).getAllByTestId('field-row');
const problem = () => within(editor()).queryByRole('alert');

async function open(name: string) {
  render(<CertTypeManager />);
  const row = screen.getAllByTestId('type-row').find((r) => r.textContent?.includes(name))!;
  await userEvent.click(within(row).getByRole('button', { name: `编辑类型 ${name}` }));
}

describe('type editor: fields that hold data', () => {
  it('shows how many certificates use each field and explains instead of removing a used one', async () => {
    core();
    await open('身份证');
    await waitFor(() => expect(within(fieldRows()[2]).getByText('2 份证件使用')).toBeInTheDocument());
    expect(within(fieldRows()[0]).getByText('1 份证件使用')).toBeInTheDocument();
    expect(within(fieldRows()[1]).queryByText(/份证件使用/)).toBeNull(); // only empty values

    await userEvent.click(within(fieldRows()[2]).getByRole('button', { name: '删除字段 住址' }));
    const why = screen.getByRole('alertdialog', { name: '不能删除字段“住址”' });
    expect(why).toHaveAccessibleDescription(/有 2 份证件填写了此字段/);
    await userEvent.click(within(why).getByRole('button', { name: '知道了' }));
    expect(fieldRows()).toHaveLength(3);

    // A field nobody filled goes at once.
    await userEvent.click(within(fieldRows()[1]).getByRole('button', { name: '删除字段 身份证号' }));
    expect(fieldRows()).toHaveLength(2);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('a refused save keeps the rename and the new field', async () => {
    core({
      update_cert_type: () => {
        throw '数据库错误: 字段“住址”已有数据，不能删除';
      },
    });
    await open('身份证');
    const nameInput = within(editor()).getByLabelText('类型名称');
    await userEvent.clear(nameInput);
    await userEvent.type(nameInput, '居民身份证');
    await userEvent.type(within(editor()).getByPlaceholderText('字段名'), '签发机关{Enter}');
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(callsOf('update_cert_type')).toHaveLength(1));
    expect(editor()).toBeInTheDocument();
    expect(nameInput).toHaveValue('居民身份证');
    expect(fieldRows()).toHaveLength(4);
    expect(within(fieldRows()[3]).getByLabelText('字段名称')).toHaveValue('签发机关');
  });
});

describe('type editor: names refused before saving', () => {
  it.each([
    ['an empty type name', '  ', '请输入类型名称'],
    ['the name of another type', '学历证书', '已有名为“学历证书”的类型'],
  ])('%s', async (_, name, message) => {
    core();
    await open('身份证');
    const nameInput = within(editor()).getByLabelText('类型名称');
    await userEvent.clear(nameInput);
    if (name.trim() !== '') await userEvent.type(nameInput, name);
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    // Told at the name's input, which takes the focus.
    expect(nameInput).toHaveAttribute('aria-invalid', 'true');
    expect(nameInput).toHaveAccessibleDescription(message);
    expect(nameInput).toHaveFocus();
    expect(callsOf('update_cert_type')).toHaveLength(0);
    // Typing again clears the message.
    await userEvent.type(nameInput, '二');
    expect(nameInput).not.toHaveAttribute('aria-invalid');
    expect(within(editor()).queryByText(message)).toBeNull();
  });

  it('two fields of one name: refused when added and when renamed into it', async () => {
    core();
    await open('学历证书');
    await userEvent.type(within(editor()).getByPlaceholderText('字段名'), ' 学校 {Enter}');
    expect(problem()).toHaveTextContent('已有名为“学校”的字段');
    expect(fieldRows()).toHaveLength(2);

    const second = within(fieldRows()[1]).getByLabelText('字段名称');
    await userEvent.clear(second);
    await userEvent.type(second, '学校');
    await userEvent.tab();
    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    expect(problem()).toHaveTextContent('字段名称“学校”重复，请修改其中一个');
    expect(callsOf('update_cert_type')).toHaveLength(0);
  });
});

describe('type editor: closing with changes', () => {
  it.each([
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['取消', () => userEvent.click(within(editor()).getByRole('button', { name: '取消' }))],
  ])('asks before dropping a field rename still being typed: %s', async (_, close) => {
    core();
    await open('学历证书');
    const input = within(fieldRows()[0]).getByLabelText('字段名称');
    await userEvent.type(input, '名称');
    await close();
    expect(screen.getByRole('alertdialog', { name: '放弃未保存的更改？' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '继续编辑' }));
    expect(input).toHaveValue('学校名称');
  });

  it('closes an unchanged editor at once', async () => {
    core();
    await open('学历证书');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
