import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { certStore } from '../certs/certStore';
import { callsOf, fakeCore, idCardType } from '../../test/fakeCore';
import type { CertFieldDef } from '../../lib/types';
import { CertTypeManager } from './CertTypeManager';

beforeEach(() => {
  certStore.setState({ view: 'type-manage', certTypes: [idCardType] });
  fakeCore({
    list_certs: () => [],
    update_cert_type: (args) => ({ ...idCardType, name: args.name, fields: args.fields }),
  });
});

const editor = () => screen.getByRole('dialog');
const row = (i: number) => within(editor()).getAllByTestId('field-row')[i];
const sentAliases = () =>
  (callsOf('update_cert_type')[0].fields as CertFieldDef[]).map((f) => [f.fieldName, f.aliases ?? []]);

async function openIdCard() {
  render(<CertTypeManager />);
  await userEvent.click(screen.getByRole('button', { name: '编辑类型 身份证' }));
}

describe('type editor: recognition aliases', () => {
  it('a renamed field shows its old name as an alias and saves it', async () => {
    await openIdCard();
    expect(within(editor()).queryByText('识别别名')).toBeNull(); // no field has any yet

    const name = within(row(2)).getByRole('textbox', { name: '字段名称' });
    await userEvent.clear(name);
    await userEvent.type(name, '户籍地址');
    await userEvent.tab();
    const aliases = within(row(2)).getByRole('textbox', { name: '户籍地址的识别别名' });
    expect(aliases).toHaveValue('住址');
    expect(within(row(2)).getByText('识别别名')).toBeInTheDocument();

    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    expect(sentAliases()).toEqual([
      ['姓名', []],
      ['身份证号', []],
      ['户籍地址', ['住址']],
    ]);
  });

  it('aliases are opened, typed and removed per field', async () => {
    await openIdCard();
    const open = within(row(0)).getByRole('button', { name: '识别别名 姓名' });
    expect(open).toHaveAttribute('aria-expanded', 'false');
    await userEvent.click(open);
    expect(open).toHaveAttribute('aria-expanded', 'true');
    const aliases = within(row(0)).getByRole('textbox', { name: '姓名的识别别名' });
    expect(aliases).toHaveFocus();
    await userEvent.type(aliases, '名字，姓 名，姓名');
    await userEvent.tab();
    // The last one is the field's own name: it is no alias.
    expect(within(row(0)).getByRole('textbox', { name: '姓名的识别别名' })).toHaveValue('名字，姓 名');

    // Emptying the aliases of another field that had some removes them.
    const address = within(row(2)).getByRole('textbox', { name: '字段名称' });
    await userEvent.clear(address);
    await userEvent.type(address, '户籍地址');
    await userEvent.tab();
    await userEvent.clear(within(row(2)).getByRole('textbox', { name: '户籍地址的识别别名' }));
    await userEvent.tab();

    await userEvent.click(within(editor()).getByRole('button', { name: '保存' }));
    expect(sentAliases()).toEqual([
      ['姓名', ['名字', '姓 名']],
      ['身份证号', []],
      ['户籍地址', []],
    ]);
  });
});
