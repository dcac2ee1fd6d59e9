import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CertInstance, FieldMatch, FieldMatchResult } from '../../lib/types';
import { callsOf, cert, certType, fakeCore, field, idCardType, passportType } from '../../test/fakeCore';
import { certStore } from './certStore';
import { CertFormDialog } from './CertFormDialog';

const photo = () => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'card.png', { type: 'image/png' });

// A type with the kinds of field recognition has to put into their own form.
const personType = certType('t-person', '户口页', [
  field('q-name', '姓名'),
  field('q-sex', '性别', { fieldType: 'select', optionsJson: '["男","女"]' }),
  field('q-nation', '民族', { fieldType: 'select', optionsJson: '["汉族","回族","蒙古族"]' }),
  field('q-born', '出生日期', { fieldType: 'date' }),
]);

const match = (fieldId: string, matchedText: string): FieldMatch => ({
  fieldId,
  fieldName: fieldId,
  matchedText,
  confidence: 0.9,
});

function core(byType: Record<string, FieldMatchResult>) {
  return fakeCore({
    list_certs: () => [],
    ocr_recognize: () => ({ text: '识别文字', confidence: 0.9, blocks: [] }),
    ocr_match_fields: (args) => byType[args.typeId as string] ?? { matches: [], unmatchedText: [] },
    create_cert: (args) => ({ ...cert('saved', personType, args.name as string), fieldValues: args.values }),
    update_cert: (args) => ({ ...cert(args.id as string, personType, args.name as string), fieldValues: args.values }),
    add_cert_image: () => ({
      id: 'img',
      instanceId: 'saved',
      filePath: '',
      thumbnailPath: '',
      ocrText: '',
      sortOrder: 0,
      hasScan: true,
      corners: null,
      rotation: 0,
      side: '',
    }),
  });
}

function openDialog(editing: CertInstance | null = null) {
  const onClose = vi.fn();
  render(<CertFormDialog cert={editing} onClose={onClose} />);
  return onClose;
}

// The field's own input (a sensitive field's show button names the field too).
const input = (label: RegExp | string) =>
  screen.getByLabelText(label, { selector: 'input, textarea, select' }) as HTMLInputElement;
const recognise = () => userEvent.upload(screen.getByTestId('recognize-file'), photo());

beforeEach(() => {
  certStore.setState({ certTypes: [personType, idCardType, passportType], filterTypeId: 't-person' });
});

describe('closing the certificate dialog', () => {
  const ways: [string, () => Promise<unknown>][] = [
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['a click outside', () => userEvent.click(screen.getByTestId('modal-overlay'))],
    ['×', () => userEvent.click(screen.getByRole('button', { name: '关闭' }))],
    ['取消', () => userEvent.click(screen.getByRole('button', { name: '取消' }))],
  ];

  it.each(ways)('closes an unchanged dialog at once: %s', async (_, close) => {
    core({});
    const onClose = openDialog(cert('c1', personType, '我的', { 'q-name': '张三' }));
    await close();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
  });

  it.each(ways)('asks before dropping typed text: %s', async (_, close) => {
    core({});
    const onClose = openDialog();
    await userEvent.type(input('姓名'), '李四');
    await close();
    const question = screen.getByRole('alertdialog', { name: '放弃未保存的更改？' });
    expect(onClose).not.toHaveBeenCalled();

    // Keep editing: the question goes, the text stays.
    await userEvent.click(screen.getByRole('button', { name: '继续编辑' }));
    expect(question).not.toBeInTheDocument();
    expect(input('姓名').value).toBe('李四');
    expect(onClose).not.toHaveBeenCalled();

    await close();
    await userEvent.click(screen.getByRole('button', { name: '放弃更改' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('asks after recognition filled the dialog, and Escape on the question keeps editing', async () => {
    core({ 't-person': { matches: [match('q-name', '张三')], unmatchedText: [] } });
    const onClose = openDialog();
    await recognise();
    await waitFor(() => expect(input('姓名').value).toBe('张三'));
    await userEvent.keyboard('{Escape}');
    expect(screen.getByRole('alertdialog')).toHaveTextContent('放弃未保存的更改？');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('a text typed back to what it was is no change', async () => {
    core({});
    const onClose = openDialog(cert('c1', personType, '我的', { 'q-name': '张三' }));
    await userEvent.type(input('姓名'), '丰');
    await userEvent.type(input('姓名'), '{Backspace}');
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('recognised values in the field’s own form', () => {
  it('maps select texts onto the options and writes dates as YYYY-MM-DD', async () => {
    core({
      't-person': {
        matches: [
          match('q-sex', '男性'),
          match('q-nation', '汉'),
          match('q-born', '1976年06月07日'),
        ],
        unmatchedText: [],
      },
    });
    openDialog();
    await recognise();
    await waitFor(() => expect(input('民族').value).toBe('汉族'));
    expect(input('性别').value).toBe('男');
    expect(input('出生日期').value).toBe('1976-06-07');
    // No option was added for the printed text.
    expect([...(input('民族') as unknown as HTMLSelectElement).options].map((o) => o.value)).toEqual([
      '',
      '汉族',
      '回族',
      '蒙古族',
    ]);
  });

  it('shows a text no option fits without choosing anything', async () => {
    core({ 't-person': { matches: [match('q-nation', '满')], unmatchedText: [] } });
    openDialog();
    await recognise();
    const note = await screen.findByText('识别结果“满”不在选项中，请手动选择');
    expect(input('民族').value).toBe('');
    expect(input('民族')).toHaveAccessibleDescription(note.textContent!);
    await userEvent.selectOptions(input('民族'), '回族');
    expect(note).not.toBeInTheDocument();
  });

  it('keeps the date form the certificate already uses', async () => {
    core({ 't-person': { matches: [match('q-born', '1976年06月07日')], unmatchedText: [] } });
    openDialog(cert('c1', personType, '我的', { 'q-born': '1980.01.02' }));
    await recognise();
    expect(await screen.findByText('识别结果：1976.06.07')).toBeInTheDocument();
  });

  it('rewrites a typed date on leaving the input, keeps other text, and fills from the calendar', async () => {
    core({});
    openDialog();
    await userEvent.type(input('出生日期'), '1976年6月7日');
    await userEvent.tab();
    expect(input('出生日期').value).toBe('1976-06-07');
    expect(input('选择日期').value).toBe('1976-06-07');

    await userEvent.clear(input('出生日期'));
    await userEvent.type(input('出生日期'), '不详');
    await userEvent.tab();
    expect(input('出生日期').value).toBe('不详');

    fireEvent.change(input('选择日期'), { target: { value: '2001-02-03' } });
    expect(input('出生日期').value).toBe('2001-02-03');
  });
});

describe('the type suggestion', () => {
  const passportFit: Record<string, FieldMatchResult> = {
    't-pp': { matches: [match('p-number', 'E1'), match('p-name', '王五')], unmatchedText: [] },
    't-person': { matches: [match('q-name', '王五')], unmatchedText: [] },
  };

  it('an untouched dialog switches at once and says so', async () => {
    core(passportFit);
    openDialog();
    await recognise();
    await waitFor(() => expect(input('证件类型').value).toBe('t-pp'));
    expect(input(/护照号/).value).toBe('E1');
    expect(screen.getByText('已按识别结果切换为“Passport”')).toHaveAttribute('role', 'status');
    expect(screen.queryByRole('button', { name: /看起来是/ })).not.toBeInTheDocument();
  });

  it('a dialog the person changed keeps its type and offers the switch as a labelled button', async () => {
    core(passportFit);
    openDialog();
    await userEvent.type(input('名称'), '出差用');
    await recognise();
    const offer = await screen.findByRole('button', { name: '看起来是：Passport切换为此类型' });
    expect(offer).toHaveClass('type-suggestion');
    expect(input('证件类型').value).toBe('t-person');
    expect(callsOf('ocr_match_fields').map((a) => a.typeId)).toEqual(['t-person', 't-id', 't-pp']);
  });
});

describe('checking proposals against the photo', () => {
  const filled: Record<string, FieldMatchResult> = {
    't-id': {
      matches: [match('f-name', '张三'), match('f-number', '110101199003071234')],
      unmatchedText: [],
    },
  };
  beforeEach(() => {
    certStore.setState({ certTypes: [idCardType], filterTypeId: 't-id' });
  });

  it('shows the photo beside the open proposals; 全部确认 accepts them and the photo steps aside', async () => {
    core(filled);
    openDialog();
    await recognise();
    const beside = await screen.findByTestId('photo-beside');
    expect(within(beside).getByRole('img', { name: '识别的证件照片' })).toBeInTheDocument();
    await userEvent.click(within(beside).getByRole('button', { name: '放大' }));
    expect(within(beside).getByText('150%')).toBeInTheDocument();

    expect(screen.getByText('2 项识别结果待核对，请对照照片检查')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '全部确认' }));
    expect(screen.queryByText('识别结果，请核对')).not.toBeInTheDocument();
    expect(screen.queryByTestId('photo-beside')).not.toBeInTheDocument();
  });

  it('saving with unconfirmed proposals asks once, naming how many', async () => {
    core(filled);
    const onClose = openDialog();
    await recognise();
    await screen.findByTestId('photo-beside');
    await userEvent.click(screen.getAllByRole('button', { name: '确认' })[0]);
    await userEvent.click(screen.getByRole('button', { name: /保存/ }));
    const question = screen.getByRole('alertdialog', { name: '还有 1 项识别结果未核对' });
    await userEvent.click(within(question).getByRole('button', { name: '返回核对' }));
    expect(callsOf('create_cert')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: /保存/ }));
    await userEvent.click(screen.getByRole('button', { name: '仍然保存' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(callsOf('create_cert')).toHaveLength(1);
  });

  it('a sensitive proposal can be shown, grouped for reading, and hides itself again after 30 s', async () => {
    core(filled);
    openDialog();
    await recognise();
    const number = await screen.findByLabelText(/身份证号/, { selector: 'input' });
    await waitFor(() => expect(number).toHaveValue('110101199003071234'));
    expect(number).toHaveAttribute('type', 'password');

    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      fireEvent.click(screen.getByRole('button', { name: '显示 身份证号' }));
      expect(number).toHaveAttribute('type', 'text');
      expect(screen.getByText('110101 19900307 1234')).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(29_000));
      expect(number).toHaveAttribute('type', 'text');
      act(() => vi.advanceTimersByTime(1_000));
      expect(number).toHaveAttribute('type', 'password');
      expect(screen.queryByText('110101 19900307 1234')).not.toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });
});
