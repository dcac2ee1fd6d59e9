import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { CertFieldValue, CertInstance } from '../../lib/types';
import { noticeStore } from '../../lib/notices';
import { certStore } from './certStore';
import { callsOf, cert, certType, deferred, fakeCore, field, idCardType, passportType } from '../../test/fakeCore';
import { CertsPage } from './CertsPage';
import { DELETE_QUESTION } from './CertDetailView';

const mine = cert(
  'c1',
  idCardType,
  '我的身份证',
  { 'f-name': '张三', 'f-number': '110101199001011234', 'f-address': '' },
  { notes: '第一行\n第二行' },
);
const travel = cert('c2', passportType, '', { 'p-number': '', 'p-name': '' });

/** A stand-in for the core's certificate commands, keeping its own list. */
function certCore(
  initial: CertInstance[] = [mine, travel],
  types = [idCardType, passportType],
  more: Parameters<typeof fakeCore>[0] = {},
) {
  let stored = [...initial];
  return fakeCore({
    ...more,
    list_cert_types: () => types,
    list_certs: (args) => stored.filter((c) => !args.typeId || c.typeId === args.typeId),
    create_cert: (args) => {
      const type = types.find((t) => t.id === args.typeId);
      if (!type) throw '数据库错误: FOREIGN KEY constraint failed';
      const created: CertInstance = {
        ...cert('new', type, args.name as string),
        notes: args.notes as string,
        fieldValues: args.values as CertFieldValue[],
      };
      stored = [created, ...stored];
      return created;
    },
    update_cert: (args) => {
      const old = stored.find((c) => c.id === args.id)!;
      const updated = {
        ...old,
        name: args.name as string,
        notes: args.notes as string,
        fieldValues: args.values as CertFieldValue[],
      };
      stored = stored.map((c) => (c.id === old.id ? updated : c));
      return updated;
    },
    delete_cert: (args) => {
      stored = stored.filter((c) => c.id !== args.id);
      return null;
    },
  });
}

async function renderPage() {
  render(<CertsPage />);
  await waitFor(() => expect(certStore.getState().certTypes).not.toHaveLength(0));
}

const cards = () => screen.queryAllByTestId('cert-card');

describe('CertsPage list view', () => {
  it('shows one card per certificate with badge, title fallback and summary', async () => {
    certCore();
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(2));
    // The encrypted number is never on a card.
    expect(cards()[0]).toHaveTextContent(/^身份证我的身份证张三$/);
    // Empty name: the type name is the title; empty values: 暂无数据.
    expect(within(cards()[1]).getByText('暂无数据')).toBeInTheDocument();
    expect(cards()[1].querySelector('.card-title')).toHaveTextContent('Passport');
  });

  it('searches while typing without asking the core, in any letter case', async () => {
    certCore();
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(2));
    const before = callsOf('list_certs').length;
    await userEvent.type(screen.getByPlaceholderText('搜索证件...'), 'PASS');
    expect(cards()).toHaveLength(1);
    expect(cards()[0]).toHaveTextContent('Passport');
    expect(callsOf('list_certs')).toHaveLength(before);
  });

  it('filters by type through the core and back to all types', async () => {
    certCore();
    await renderPage();
    const select = screen.getByRole('combobox', { name: '证件类型筛选' });
    expect(within(select).getAllByRole('option').map((o) => o.textContent)).toEqual([
      '全部类型',
      '身份证',
      'Passport',
    ]);
    await act(async () => fireEvent.change(select, { target: { value: 't-id' } }));
    expect(callsOf('list_certs').at(-1)).toEqual({ typeId: 't-id', keyword: null });
    expect(cards()).toHaveLength(1);
    await act(async () => fireEvent.change(select, { target: { value: '' } }));
    expect(callsOf('list_certs').at(-1)).toEqual({ typeId: null, keyword: null });
    expect(cards()).toHaveLength(2);
  });

  it('shows the empty state when nothing is visible', async () => {
    certCore([]);
    await renderPage();
    expect(screen.getByText('暂无证件，点击"添加证件"开始录入')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '添加证件' }).textContent).toBe(' 添加证件');
  });

  it('opens the type manager', async () => {
    certCore();
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: '管理类型' }));
    expect(screen.getByRole('heading', { name: '证件类型管理' })).toBeInTheDocument();
  });
});

describe('CertsPage detail view', () => {
  it('labels values by their definitions, masks encrypted ones in monospace and keeps note breaks', async () => {
    const orphan = {
      ...mine,
      fieldValues: [...mine.fieldValues, { id: 'x', fieldId: 'gone', valueText: 'v', isEncrypted: false }],
    };
    certCore([orphan]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);

    const boxes = screen.getAllByTestId('value-box');
    expect(boxes.map((b) => b.firstChild!.textContent)).toEqual(['姓名', '身份证号（加密存储）', '住址', '字段']);
    const number = within(boxes[1]).getByTestId('secret-value');
    expect(number.textContent).toBe('••••  后四位 1234');
    expect(number).toHaveClass('mono');
    expect(screen.queryByText(/110101199001011234/)).toBeNull();
    expect(within(boxes[0]).getByText('张三')).not.toHaveClass('mono');
    expect(within(boxes[2]).getByText('未填写')).toBeInTheDocument();
    expect(screen.getByText(/第一行/).textContent).toBe('第一行\n第二行');
  });

  it('hides the notes box when there are no notes and titles by type name', async () => {
    certCore([travel]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Passport');
    expect(screen.queryByText('备注')).not.toBeInTheDocument();
  });

  it.each([
    ['取消', [], 2],
    ['Escape', [], 2],
    ['删除', [{ id: 'c1' }], 1],
  ])('deletes only after confirmation in its own dialog (answered with %s)', async (answer, calls, left) => {
    certCore();
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(2));
    await userEvent.click(cards()[0]);
    const opener = screen.getByRole('button', { name: '删除' });
    await userEvent.click(opener);
    const dialog = screen.getByRole('alertdialog', { name: '删除证件“我的身份证”' });
    expect(dialog).toHaveAccessibleDescription(DELETE_QUESTION);
    // It opens on the harmless answer.
    expect(within(dialog).getByRole('button', { name: '取消' })).toHaveFocus();
    if (answer === 'Escape') await userEvent.keyboard('{Escape}');
    else await userEvent.click(within(dialog).getByRole('button', { name: answer }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(callsOf('delete_cert')).toEqual(calls);
    if (answer === '删除') {
      expect(cards()).toHaveLength(left);
      expect(screen.getByRole('heading', { level: 1, name: '证件管理' })).toHaveFocus();
    } else {
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('我的身份证');
      expect(opener).toHaveFocus();
    }
  });

  it('keeps the detail view when the delete fails', async () => {
    fakeCore({
      list_cert_types: () => [idCardType],
      list_certs: () => [mine],
      delete_cert: () => {
        throw '数据库错误: busy';
      },
    });
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);
    await userEvent.click(screen.getByRole('button', { name: '删除' }));
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(screen.getByRole('heading', { name: '我的身份证' })).toBeInTheDocument();
    expect(noticeStore.getState().notices).toMatchObject([{ kind: 'failure', text: '数据库错误: busy' }]);
    expect(screen.getByRole('button', { name: '删除' })).toBeEnabled();
  });

  it('the back link returns to the list', async () => {
    certCore();
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(2));
    await userEvent.click(cards()[0]);
    await userEvent.click(screen.getByRole('button', { name: '返回列表' }));
    expect(cards()).toHaveLength(2);
    expect(certStore.getState()).toMatchObject({ view: 'list', selectedCert: null });
  });
});

describe('CertFormDialog', () => {
  async function openNew() {
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    return screen.getByRole('dialog');
  }

  it('offers the first type with masked monospace inputs for encrypted fields', async () => {
    certCore();
    const dialog = await openNew();
    expect(within(dialog).getByRole('heading')).toHaveTextContent('新建证件');
    expect(within(dialog).getByLabelText('证件类型')).toHaveValue('t-id');
    expect(within(dialog).getByLabelText('名称')).toHaveFocus();
    const number = within(dialog).getByLabelText('身份证号（加密存储）');
    expect(number).toHaveAttribute('type', 'password');
    expect(number).toHaveClass('mono');
    expect(within(dialog).getByLabelText('姓名')).toHaveAttribute('type', 'text');
    expect(within(dialog).getByLabelText('住址').tagName).toBe('TEXTAREA');
    expect(within(dialog).getByLabelText('备注')).toHaveAttribute('placeholder', '可选');
  });

  it('saves a new certificate with untrimmed texts, new ids and the encrypted flags, then shows it', async () => {
    certCore();
    const dialog = await openNew();
    await userEvent.type(within(dialog).getByLabelText('名称'), ' 我的 "证" <b>😀 ');
    await userEvent.type(within(dialog).getByLabelText('身份证号（加密存储）'), '11010119900101123X');
    await userEvent.type(within(dialog).getByLabelText('备注'), '备注');
    await userEvent.click(within(dialog).getByRole('button', { name: '保存' }));

    const [args] = callsOf('create_cert');
    expect(args).toMatchObject({ typeId: 't-id', name: ' 我的 "证" <b>😀 ', notes: '备注' });
    const values = args.values as CertFieldValue[];
    expect(values.map((v) => [v.fieldId, v.valueText, v.isEncrypted])).toEqual([
      ['f-name', '', false],
      ['f-number', '11010119900101123X', true],
      ['f-address', '', false],
    ]);
    expect(new Set(values.map((v) => v.id)).size).toBe(3);
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(callsOf('list_certs').length).toBeGreaterThanOrEqual(2);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(' 我的 "证" <b>😀 ');
  });

  it('clears entered values when another type is chosen', async () => {
    certCore();
    const dialog = await openNew();
    await userEvent.type(within(dialog).getByLabelText('姓名'), '张三');
    await userEvent.selectOptions(within(dialog).getByLabelText('证件类型'), 't-pp');
    await userEvent.selectOptions(within(dialog).getByLabelText('证件类型'), 't-id');
    expect(within(dialog).getByLabelText('姓名')).toHaveValue('');
  });

  it('stays open with everything entered when the save fails', async () => {
    certCore();
    const dialog = await openNew();
    fakeCore({
      create_cert: () => {
        throw '加密错误: no key';
      },
    });
    const loads = callsOf('list_certs').length;
    await userEvent.type(within(dialog).getByLabelText('名称'), '名称');
    await userEvent.click(within(dialog).getByRole('button', { name: '保存' }));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(within(dialog).getByLabelText('名称')).toHaveValue('名称');
    expect(screen.queryByText(/no key/)).not.toBeInTheDocument();
    expect(callsOf('list_certs')).toHaveLength(loads);
  });

  it('with no type at all shows an empty select, no fields, and stays open on save', async () => {
    certCore([], []);
    render(<CertsPage />);
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByLabelText('证件类型')).toHaveValue('');
    expect(dialog.querySelectorAll('input:not([type=file])')).toHaveLength(1);
    await userEvent.click(within(dialog).getByRole('button', { name: '保存' }));
    expect(callsOf('create_cert')).toEqual([{ typeId: '', name: '', notes: '', values: [] }]);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('edits in place: no type select, existing ids kept, detail shows the result', async () => {
    certCore();
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(2));
    await userEvent.click(cards()[0]);
    await userEvent.click(screen.getByRole('button', { name: '编辑' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('heading')).toHaveTextContent('编辑证件');
    expect(within(dialog).queryByLabelText('证件类型')).not.toBeInTheDocument();
    expect(within(dialog).getByLabelText('身份证号（加密存储）')).toHaveValue('110101199001011234');
    expect(within(dialog).getByLabelText('备注')).toHaveValue('第一行\n第二行');

    await userEvent.clear(within(dialog).getByLabelText('名称'));
    await userEvent.type(within(dialog).getByLabelText('名称'), '新名字');
    await userEvent.click(within(dialog).getByRole('button', { name: '保存' }));

    const [args] = callsOf('update_cert');
    expect(args.id).toBe('c1');
    expect((args.values as CertFieldValue[]).map((v) => v.id)).toEqual(mine.fieldValues.map((v) => v.id));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('新名字');
  });

  it('closes on the overlay, the cross and 取消, but not on a click inside', async () => {
    certCore();
    const dialog = await openNew();
    await userEvent.click(within(dialog).getByLabelText('名称'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await userEvent.click(screen.getByTestId('modal-overlay'));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();

    for (const name of ['关闭', '取消']) {
      await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
      await userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name }));
      expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    }
    expect(callsOf('create_cert')).toHaveLength(0);
  });
});

describe('user text is shown as text', () => {
  it.each([
    ['a script tag', '<script>window.__pwned = 1</script>'],
    ['an image with a handler', '<img src=x onerror="window.__pwned=1">'],
    ['emoji and quotes', '表情 😀👍🏽 "引号" \'单引号\' & 符号'],
    ['a long text', '长'.repeat(2000)],
  ])('%s', async (_label, text) => {
    const odd = cert('odd', idCardType, text, { 'f-name': text }, { notes: text });
    certCore([odd]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(cards()[0].querySelector('.card-title')!.textContent).toBe(text);
    await userEvent.click(cards()[0]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(text);
    expect(document.querySelector('script, img')).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });
});

describe('CertFormDialog saving once', () => {
  it('ignores a second click while the save runs', async () => {
    const answer = deferred<CertInstance>();
    fakeCore({ list_cert_types: () => [idCardType], list_certs: () => [], create_cert: () => answer.promise });
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    const save = within(screen.getByRole('dialog')).getByRole('button', { name: '保存' });
    fireEvent.click(save);
    fireEvent.click(save);
    await act(async () => answer.resolve(cert('n', idCardType, 'n')));
    expect(callsOf('create_cert')).toHaveLength(1);
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });

  it('closes once the certificate is stored even if the list reload fails', async () => {
    let loads = 0;
    fakeCore({
      list_cert_types: () => [idCardType],
      list_certs: () => {
        if (++loads > 1) throw '数据库错误: busy';
        return [];
      },
      create_cert: () => cert('n', idCardType, '新证件'),
    });
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    await userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(callsOf('create_cert')).toHaveLength(1);
    expect(screen.getByRole('heading', { name: '新证件' })).toBeInTheDocument();
  });
});

describe('sensitive values in the detail view', () => {
  it('reveals on request and copies without revealing', async () => {
    certCore([mine], undefined, { copy_sensitive_text: () => null });
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);
    const secret = screen.getByTestId('secret-value');
    expect(secret.textContent).toBe('••••  后四位 1234');

    // The toggle keeps its name, which names the value; its pressed state says whether it shows.
    // Shown grouped for reading; the copy below still takes the number as stored.
    const reveal = screen.getByRole('button', { name: '显示 身份证号' });
    await userEvent.click(reveal);
    expect(secret).toHaveTextContent('110101 19900101 1234');
    expect(reveal).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(reveal);
    expect(secret.textContent).toBe('••••  后四位 1234');
    expect(reveal).toHaveAttribute('aria-pressed', 'false');

    // Shown and left alone: masked again after 30 s.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      fireEvent.click(reveal);
      expect(secret).toHaveTextContent('110101 19900101 1234');
      act(() => vi.advanceTimersByTime(30_000));
      expect(secret.textContent).toBe('••••  后四位 1234');
    } finally {
      vi.useRealTimers();
    }

    await userEvent.click(screen.getByRole('button', { name: '复制 身份证号' }));
    // The window's shell puts it on the clipboard and takes it off again.
    expect(callsOf('copy_sensitive_text')).toEqual([{ text: '110101199001011234' }]);
    expect(secret.textContent).toBe('••••  后四位 1234');
    await waitFor(() =>
      expect(noticeStore.getState().notices).toMatchObject([
        { kind: 'success', text: '已复制，30 秒后将从剪贴板清除' },
      ]),
    );
  });

  it('says why a copy failed and promises no clearing', async () => {
    certCore([mine], undefined, {
      copy_sensitive_text: () => {
        throw '复制失败: 剪贴板不可用';
      },
    });
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);
    await userEvent.click(screen.getByRole('button', { name: '复制 身份证号' }));
    await waitFor(() =>
      expect(noticeStore.getState().notices).toMatchObject([{ kind: 'failure', text: '复制失败: 剪贴板不可用' }]),
    );
    expect(noticeStore.getState().notices).toHaveLength(1);
    expect(screen.getByTestId('secret-value').textContent).toBe('••••  后四位 1234');
  });

  it('keeps the line breaks of a multi-line value', async () => {
    const multi = cert('m', idCardType, 'm', { 'f-address': '北京市\n朝阳区' });
    certCore([multi]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);
    expect(screen.getByText(/北京市/).textContent).toBe('北京市\n朝阳区');
    expect(screen.getByText(/北京市/)).toHaveClass('value-text');
  });
});

describe('expiry on the list', () => {
  const validity = certType('t-pp', '护照', [field('p-no', '护照号', { isEncrypted: true }), field('p-valid', '有效期')]);
  const today = new Date();
  const inDays = (n: number) => {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() + n);
    return `${d.getFullYear()}.${String(d.getMonth() + 1).padStart(2, '0')}.${String(d.getDate()).padStart(2, '0')}`;
  };
  const soon = cert('soon', validity, '快到期', { 'p-valid': `2016.01.01-${inDays(12)}` });
  const gone = cert('gone', validity, '已失效', { 'p-valid': `2016.01.01-${inDays(-3)}` });
  const fine = cert('fine', validity, '长期证', { 'p-valid': '2016.01.01-长期' });

  it('badges, filters and sorts by the end of validity', async () => {
    certCore([fine, soon, gone], [validity]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(3));
    expect(cards().map((c) => within(c).queryByTestId('expiry-badge')?.textContent ?? null)).toEqual([
      null,
      '12 天后到期',
      '已过期',
    ]);
    await userEvent.selectOptions(screen.getByLabelText('排序'), 'expiry');
    expect(cards().map((c) => c.querySelector('.card-title')!.textContent)).toEqual(['已失效', '快到期', '长期证']);
    await userEvent.click(screen.getByRole('button', { name: '即将到期' }));
    expect(cards().map((c) => c.querySelector('.card-title')!.textContent)).toEqual(['已失效', '快到期']);
    await userEvent.type(screen.getByLabelText('搜索证件'), '长期');
    expect(screen.getByText('没有找到匹配的证件')).toBeInTheDocument();
  });

  it('the detail view shows the same state, and the whole of a long name on hover', async () => {
    const longName = '很长的名称'.repeat(120);
    certCore([{ ...gone, name: longName }, soon], [validity]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(2));
    await userEvent.click(cards()[0]);
    expect(screen.getByTestId('expiry-badge')).toHaveTextContent('已过期');
    expect(within(screen.getByRole('heading', { level: 1 })).getByTitle(longName)).toHaveTextContent(longName);
  });

  it('cut names give their whole text on hover and to the keyboard', async () => {
    const longType = { ...validity, name: '很长的证件类型名称'.repeat(20) };
    const longName = '很长的名称'.repeat(120);
    certCore([{ ...gone, name: longName, typeName: longType.name }], [longType]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    // On the card: the type badge and the summary line name themselves in full.
    expect(within(cards()[0]).getByTitle(longType.name)).toHaveTextContent(longType.name);
    expect(screen.getByLabelText('证件类型筛选')).toHaveAttribute('title', '全部类型');
    await userEvent.click(cards()[0]);
    // In the detail view the cut name is the next stop after the heading, shown whole there.
    const name = within(screen.getByRole('heading', { level: 1 })).getByTitle(longName);
    await userEvent.tab();
    expect(name).toHaveFocus();
    expect(name).toHaveClass('clipped-lines');
  });

  it('names documents ending within 30 days once, when the page first loads', async () => {
    certCore([fine, soon, gone], [validity]);
    await renderPage();
    await waitFor(() => expect(noticeStore.getState().notices).toHaveLength(1));
    expect(noticeStore.getState().notices[0]).toMatchObject({
      kind: 'reminder',
      text: '证件即将到期：快到期（12 天后到期）',
    });
    noticeStore.getState().clear();
    certStore.getState().remindExpiring(new Date());
    expect(noticeStore.getState().notices).toHaveLength(0);
  });
});

describe('certificate dialog keyboard and defaults', () => {
  it('opens on the filtered type, else 身份证', async () => {
    certCore([], [passportType, idCardType]);
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    expect(within(screen.getByRole('dialog')).getByLabelText('证件类型')).toHaveValue('t-id');
    await userEvent.keyboard('{Escape}');
    await userEvent.selectOptions(screen.getByLabelText('证件类型筛选'), 't-pp');
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    expect(within(screen.getByRole('dialog')).getByLabelText('证件类型')).toHaveValue('t-pp');
  });

  it('Esc closes and returns the focus; Enter saves; Tab stays inside', async () => {
    certCore([]);
    await renderPage();
    const add = screen.getByRole('button', { name: '添加证件' });
    await userEvent.click(add);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(add).toHaveFocus();

    await userEvent.click(add);
    const dialog = screen.getByRole('dialog');
    for (let i = 0; i < 12; i++) {
      await userEvent.tab();
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    await userEvent.type(within(dialog).getByLabelText('名称'), '回车保存{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(callsOf('create_cert')).toMatchObject([{ name: '回车保存', typeId: 't-id' }]);
  });

  it('shows the save as busy and keeps the dialog with its input when the core refuses', async () => {
    const answer = deferred<CertInstance>();
    fakeCore({ list_cert_types: () => [idCardType], list_certs: () => [], create_cert: () => answer.promise });
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    await userEvent.type(within(screen.getByRole('dialog')).getByLabelText('名称'), '我的');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: '保存' }));
    expect(within(screen.getByRole('dialog')).getByRole('button', { name: '保存中…' })).toBeDisabled();
    await act(async () => answer.reject('加密错误: 密钥不可用'));
    expect(within(screen.getByRole('dialog')).getByLabelText('名称')).toHaveValue('我的');
    expect(noticeStore.getState().notices).toMatchObject([{ kind: 'failure', text: '加密错误: 密钥不可用' }]);
  });

  it('offers the options of a select field, keeping a stored value that is not among them', async () => {
    const withSelect = certType('t-s', '学历', [field('s-level', '学历层次', { fieldType: 'select', optionsJson: '["本科","硕士"]' })]);
    const stored = cert('s', withSelect, '学位', { 's-level': '大专' });
    certCore([stored], [withSelect]);
    await renderPage();
    await waitFor(() => expect(cards()).toHaveLength(1));
    await userEvent.click(cards()[0]);
    await userEvent.click(screen.getByRole('button', { name: '编辑' }));
    const select = within(screen.getByRole('dialog')).getByLabelText('学历层次');
    expect(select.tagName).toBe('SELECT');
    expect([...(select as HTMLSelectElement).options].map((o) => o.value)).toEqual(['', '大专', '本科', '硕士']);
    expect(select).toHaveValue('大专');
  });
});
