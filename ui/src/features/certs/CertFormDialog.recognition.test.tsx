import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Notices } from '../../components/Notices';
import type { CertInstance, FieldMatchResult, OcrResult } from '../../lib/types';
import { callsOf, cert, deferred, fakeCore, idCardType, passportType } from '../../test/fakeCore';
import { certStore } from './certStore';
import { CertFormDialog } from './CertFormDialog';

const PHOTO_BYTES = [0x89, 0x50, 0x4e, 0x47, 1, 2, 3];
// The bytes as they travel to the core.
const PHOTO_BASE64 = 'iVBORwECAw==';
const photo = () => new File([new Uint8Array(PHOTO_BYTES)], 'card.png', { type: 'image/png' });

const ID_TEXT = '中华人民共和国\n姓名 张三\n公民身份号码 110101199003071234';
// Read from a card photographed lying on its side: its scan starts turned a quarter.
const recognised: OcrResult = { text: ID_TEXT, confidence: 0.9, blocks: [], rotation: 90 };
const idMatches: FieldMatchResult = {
  matches: [
    { fieldId: 'f-name', fieldName: '姓名', matchedText: '张三', confidence: 0.9 },
    { fieldId: 'f-number', fieldName: '身份证号', matchedText: '110101199003071234', confidence: 0.9 },
  ],
  unmatchedText: ['中华人民共和国', '公民身份号码'],
};

function core(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return fakeCore({
    list_certs: () => [],
    ocr_recognize: () => recognised,
    ocr_match_fields: (args) =>
      args.typeId === 't-id' ? idMatches : { matches: [], unmatchedText: ID_TEXT.split('\n') },
    create_cert: (args) => ({ ...cert('saved', idCardType, args.name as string), fieldValues: args.values }),
    update_cert: (args) => ({ ...cert(args.id as string, idCardType, args.name as string), fieldValues: args.values }),
    add_cert_image: (args) => ({
      id: 'img1',
      instanceId: args.instanceId,
      filePath: 'images/img1.img',
      thumbnailPath: 'images/img1.thumb',
      ocrText: args.ocrText,
      sortOrder: 0,
      hasScan: true,
      corners: null,
      rotation: 0,
      side: '',
    }),
    ...overrides,
  });
}

function openDialog(editing: CertInstance | null = null) {
  const onClose = vi.fn();
  render(
    <>
      <CertFormDialog cert={editing} onClose={onClose} />
      <Notices />
    </>,
  );
  return onClose;
}

// The field's own input (a sensitive field's show button names the field too).
const input = (label: RegExp | string) =>
  screen.getByLabelText(label, { selector: 'input, textarea, select' }) as HTMLInputElement;
const chooseFile = (file: File = photo()) => userEvent.upload(screen.getByTestId('recognize-file'), file);

beforeEach(() => {
  certStore.setState({ certTypes: [idCardType, passportType] });
});

describe('recognition in the certificate dialog', () => {
  it('fills empty fields as marked proposals, offers the rest beside typed values, lists leftovers', async () => {
    core();
    openDialog();
    await userEvent.type(input('姓名'), '李四');
    await chooseFile();

    await waitFor(() => expect(input(/身份证号/).value).toBe('110101199003071234'));
    expect(callsOf('ocr_recognize')).toEqual([{ imageBytes: PHOTO_BASE64 }]);
    expect(callsOf('ocr_match_fields')[0]).toEqual({ ocrText: ID_TEXT, typeId: 't-id' });

    // Typed by the person: kept, with the recognised value offered beside it.
    expect(input('姓名').value).toBe('李四');
    expect(screen.getByText('识别结果：张三')).toBeInTheDocument();
    // Filled by recognition: marked until checked.
    expect(input(/身份证号/)).toHaveAccessibleDescription(/识别结果，请核对/);
    expect(screen.getAllByText('识别结果，请核对')).toHaveLength(1);

    const leftovers = screen.getByTestId('unmatched-lines');
    expect(within(leftovers).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      '中华人民共和国',
      '公民身份号码',
    ]);

    // Editing the proposal clears its mark; taking the offer replaces the typed value.
    await userEvent.type(input(/身份证号/), '5');
    expect(screen.queryByText('识别结果，请核对')).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '采用' }));
    expect(input('姓名').value).toBe('张三');
    expect(screen.queryByText('识别结果：张三')).not.toBeInTheDocument();
  });

  it('marks the characters the recogniser was unsure of in the proposals, until they are settled', async () => {
    // 公0 民1 身2 份3 号4 码5 ␣6 then the number: its 7th and 8th digits (13, 14) are unsure.
    const unsure: OcrResult = {
      ...recognised,
      blocks: [
        { text: '中华人民共和国', confidence: 0.9, x: 0, y: 0, width: 0, height: 0, uncertain: [] },
        { text: '姓名 张三', confidence: 0.9, x: 0, y: 0, width: 0, height: 0, uncertain: [{ start: 4, length: 1 }] },
        {
          text: '公民身份号码 110101199003071234',
          confidence: 0.9,
          x: 0,
          y: 0,
          width: 0,
          height: 0,
          uncertain: [{ start: 13, length: 2 }],
        },
      ],
    };
    core({
      ocr_recognize: () => unsure,
      ocr_match_fields: () => ({
        matches: [
          { ...idMatches.matches[0], line: 1, uncertain: [{ start: 1, length: 1 }] },
          { ...idMatches.matches[1], line: 2, uncertain: [{ start: 6, length: 2 }] },
        ],
        unmatchedText: [],
      }),
    });
    openDialog();
    await userEvent.type(input('姓名'), '李四');
    await chooseFile();
    await waitFor(() => expect(input(/身份证号/).value).toBe('110101199003071234'));
    expect(callsOf('ocr_match_fields')[0]).toEqual({
      ocrText: ID_TEXT,
      typeId: 't-id',
      uncertain: [
        { line: 1, start: 4, length: 1 },
        { line: 2, start: 13, length: 2 },
      ],
    });

    // The filled-in number, a sensitive field: where its unsure digits are, marked on dots
    // that stand for its characters (the number itself is not shown), and how many.
    const number = input(/身份证号/);
    const note = document.getElementById(number.getAttribute('aria-describedby')!.split(' ').find((id) => id.endsWith('-proposal'))!)!;
    const marks = () => Array.from(note.querySelectorAll('mark')).map((m) => m.textContent);
    expect(marks()).toEqual(['••']);
    expect(note.querySelector('mark')).toHaveAttribute('title', '可能识别有误');
    expect(note.querySelector('.uncertain-text')).toHaveTextContent(/^•{18}$/);
    expect(note).not.toHaveTextContent('1101');
    expect(number).toHaveAccessibleDescription(/2 个字符可能识别有误/);
    // The offer beside the typed name, a plain field: its unsure character marked in the text.
    const offer = screen.getByText('识别结果：张三').closest('.proposal-offer')!;
    expect(Array.from(offer.querySelectorAll('mark')).map((m) => m.textContent)).toEqual(['三']);
    expect(offer).toHaveTextContent('1 个字符可能识别有误');

    // Confirmed, the number keeps its value and loses its marks.
    await userEvent.click(within(note).getByRole('button', { name: '确认' }));
    expect(input(/身份证号/).value).toBe('110101199003071234');
    expect(screen.getAllByTestId('uncertain-value')).toHaveLength(1);
    await userEvent.click(screen.getByRole('button', { name: '采用' }));
    expect(screen.queryByTestId('uncertain-value')).not.toBeInTheDocument();
  });

  it('shows no marks when the recogniser said nothing about its characters', async () => {
    core();
    openDialog();
    await chooseFile();
    await waitFor(() => expect(screen.getAllByText('识别结果，请核对')).toHaveLength(2));
    expect(callsOf('ocr_match_fields')[0]).not.toHaveProperty('uncertain');
    expect(screen.queryByTestId('uncertain-value')).not.toBeInTheDocument();
  });

  it('says beside the reading why a photo does not read reliably, until a good one is read', async () => {
    const reasons = [
      ['blurred', '照片模糊，请重拍'],
      ['too_dark', '光线太暗'],
      ['too_small', '证件太小，请靠近拍摄'],
      ['no_document', '没有找到证件'],
    ] as const;
    let next: OcrResult = recognised;
    core({ ocr_recognize: () => next });
    openDialog();
    for (const [reason, text] of reasons) {
      next = { ...recognised, quality: { ok: false, reason } };
      await chooseFile();
      await waitFor(() => expect(screen.getByTestId('recognize-warning')).toHaveTextContent(text));
      // What was read is still proposed.
      expect(input(/身份证号/).value).toBe('110101199003071234');
    }
    next = recognised;
    await chooseFile();
    await waitFor(() => expect(callsOf('ocr_recognize')).toHaveLength(5));
    await waitFor(() => expect(screen.queryByTestId('recognize-warning')).not.toBeInTheDocument());
  });

  it('accepting a proposal keeps its value and removes the mark', async () => {
    core();
    openDialog();
    await chooseFile();
    await waitFor(() => expect(screen.getAllByText('识别结果，请核对')).toHaveLength(2));
    await userEvent.click(screen.getAllByRole('button', { name: '确认' })[0]);
    expect(screen.getAllByText('识别结果，请核对')).toHaveLength(1);
    expect(input('姓名').value).toBe('张三');
  });

  it('shows it is working, refuses a second start, and stores the photo with the saved certificate', async () => {
    const pending = deferred<OcrResult>();
    core({ ocr_recognize: () => pending.promise });
    const onClose = openDialog();
    await chooseFile();
    expect(screen.getByText('正在识别…')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '识别证件照片' })).toBeDisabled();
    fireEvent.paste(screen.getByRole('dialog'), { clipboardData: { files: [photo()], types: ['Files'] } });
    expect(callsOf('ocr_recognize')).toHaveLength(1);

    await act(async () => pending.resolve(recognised));
    await waitFor(() => expect(screen.queryByText('正在识别…')).not.toBeInTheDocument());
    expect(screen.getByRole('button', { name: '识别证件照片' })).toBeEnabled();

    await userEvent.click(screen.getByRole('button', { name: '全部确认' }));
    await userEvent.click(screen.getByRole('button', { name: /保存/ }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(callsOf('create_cert')).toHaveLength(1);
    expect(callsOf('add_cert_image')).toEqual([
      { instanceId: 'saved', imageBytes: PHOTO_BASE64, ocrText: ID_TEXT, rotation: 90 },
    ]);
    // Recognition said which way the document stands: the recogniser is not asked again.
    expect(callsOf('upright_cert_image')).toHaveLength(0);
  });

  it('a failure shows its text and leaves the dialog as it was', async () => {
    core({
      ocr_recognize: () => {
        throw 'OCR错误: OCR 执行错误: 识别超时';
      },
    });
    openDialog();
    await userEvent.type(input('姓名'), '李四');
    await chooseFile();
    expect(await screen.findByRole('alert')).toHaveTextContent('OCR错误: OCR 执行错误: 识别超时');
    expect(input('姓名').value).toBe('李四');
    expect(input(/身份证号/).value).toBe('');
    expect(screen.queryByText('识别结果，请核对')).not.toBeInTheDocument();
    expect(screen.queryByTestId('unmatched-lines')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '识别证件照片' })).toBeEnabled();
    expect(callsOf('ocr_match_fields')).toHaveLength(0);

    // Nothing recognised: saving stores no photo.
    await userEvent.click(screen.getByRole('button', { name: /保存/ }));
    await waitFor(() => expect(callsOf('create_cert')).toHaveLength(1));
    expect(callsOf('add_cert_image')).toHaveLength(0);
  });

  it('suggests the type the text fits better and switches to it with its proposals', async () => {
    const passportText = '护照 PASSPORT\n护照号 E12345678\n姓名 王五';
    core({
      ocr_recognize: () => ({ text: passportText, confidence: 0.9, blocks: [] }),
      ocr_match_fields: (args) =>
        args.typeId === 't-pp'
          ? {
              matches: [
                { fieldId: 'p-number', fieldName: '护照号', matchedText: 'E12345678', confidence: 0.9 },
                { fieldId: 'p-name', fieldName: '姓名', matchedText: '王五', confidence: 0.9 },
              ],
              unmatchedText: ['护照 PASSPORT'],
            }
          : {
              matches: [{ fieldId: 'f-name', fieldName: '姓名', matchedText: '王五', confidence: 0.9 }],
              unmatchedText: ['护照 PASSPORT', '护照号 E12345678'],
            },
    });
    openDialog();
    await userEvent.type(input('名称'), '出差用');
    await userEvent.upload(screen.getByTestId('recognize-file'), photo());
    const suggestion = await screen.findByRole('button', { name: /看起来是：Passport/ });
    await userEvent.click(suggestion);
    expect((screen.getByLabelText('证件类型') as HTMLSelectElement).value).toBe('t-pp');
    expect(input(/护照号/).value).toBe('E12345678');
    expect(input('姓名').value).toBe('王五');
    expect(screen.getAllByText('识别结果，请核对')).toHaveLength(2);
    expect(within(screen.getByTestId('unmatched-lines')).getAllByRole('listitem')).toHaveLength(1);
    expect(screen.queryByRole('button', { name: /看起来是/ })).not.toBeInTheDocument();
  });

  it('editing a certificate recognises against its own type only', async () => {
    core();
    openDialog(cert('c1', idCardType, '我的', { 'f-name': '张三', 'f-number': '', 'f-address': '' }));
    await chooseFile();
    await waitFor(() => expect(input(/身份证号/).value).toBe('110101199003071234'));
    // Same value already there: neither marked nor offered.
    expect(screen.queryByText('识别结果：张三')).not.toBeInTheDocument();
    expect(screen.getAllByText('识别结果，请核对')).toHaveLength(1);
    expect(callsOf('ocr_match_fields').map((a) => a.typeId)).toEqual(['t-id']);
  });

  it('recognises a dropped or pasted picture and ignores other data', async () => {
    core();
    openDialog();
    const dialog = screen.getByRole('dialog');
    fireEvent.drop(dialog, { dataTransfer: { files: [new File(['x'], 'a.txt', { type: 'text/plain' })], types: ['Files'] } });
    expect(callsOf('ocr_recognize')).toHaveLength(0);
    fireEvent.drop(dialog, { dataTransfer: { files: [photo()], types: ['Files'] } });
    await waitFor(() => expect(input(/身份证号/).value).toBe('110101199003071234'));
    expect(callsOf('ocr_recognize')).toHaveLength(1);

    fireEvent.paste(dialog, { clipboardData: { files: [photo()], types: ['Files'] } });
    await waitFor(() => expect(callsOf('ocr_recognize')).toHaveLength(2));
  });

  it('a paste without files asks the window for the clipboard picture; pasted text is left alone', async () => {
    let onClipboard: number[] | null = PHOTO_BYTES;
    core({ read_clipboard_image: () => onClipboard });
    openDialog();
    const dialog = screen.getByRole('dialog');

    fireEvent.paste(input('姓名'), { clipboardData: { files: [], types: ['text/plain'] } });
    expect(callsOf('read_clipboard_image')).toHaveLength(0);

    fireEvent.paste(dialog, { clipboardData: { files: [], types: [] } });
    await waitFor(() => expect(input(/身份证号/).value).toBe('110101199003071234'));
    expect(callsOf('ocr_recognize')).toEqual([{ imageBytes: PHOTO_BASE64 }]);

    // Nothing on the clipboard: nothing happens, nothing is reported.
    onClipboard = null;
    fireEvent.paste(dialog, { clipboardData: { files: [], types: [] } });
    await waitFor(() => expect(callsOf('read_clipboard_image')).toHaveLength(2));
    expect(callsOf('ocr_recognize')).toHaveLength(1);
    expect(screen.getByRole('alert')).toBeEmptyDOMElement();
  });

  it('copies a leftover line through the window, which clears it again', async () => {
    core({ copy_sensitive_text: () => null });
    openDialog();
    await chooseFile();
    await userEvent.click(await screen.findByRole('button', { name: '复制：公民身份号码' }));
    expect(callsOf('copy_sensitive_text')).toEqual([{ text: '公民身份号码' }]);
    expect(await screen.findByText('已复制，30 秒后将从剪贴板清除')).toBeInTheDocument();
  });
});

describe('the photo beside the proposals', () => {
  // A 1000×600 photo: the title, the name line and the number line, each with its box.
  const boxed: OcrResult = {
    text: ID_TEXT,
    confidence: 0.9,
    imageWidth: 1000,
    imageHeight: 600,
    blocks: [
      { text: '中华人民共和国', confidence: 0.9, x: 0, y: 0, width: 0, height: 0, box: { left: 300, top: 20, width: 400, height: 50 } },
      { text: '姓名 张三', confidence: 0.9, x: 0, y: 0, width: 0, height: 0, box: { left: 100, top: 150, width: 200, height: 40 } },
      { text: '公民身份号码 110101199003071234', confidence: 0.9, x: 0, y: 0, width: 0, height: 0, box: { left: 100, top: 400, width: 600, height: 50 } },
    ],
  };
  const lined: FieldMatchResult = {
    ...idMatches,
    matches: idMatches.matches.map((m, i) => ({ ...m, line: i + 1 })),
  };
  const highlight = () => screen.queryByTestId('photo-highlight');
  // The outline's place as percentages of the photo's size.
  const placement = () => {
    const { left, top, width, height } = (highlight() as HTMLElement).style;
    const pct = (v: string) => (v.endsWith('%') ? Math.round(parseFloat(v) * 1000) / 1000 : NaN);
    return { left: pct(left), top: pct(top), width: pct(width), height: pct(height) };
  };
  const zoom = () => within(screen.getByTestId('photo-beside')).getByText(/%$/).textContent;

  it('outlines where the focused proposal was read, zooming in on it and never out', async () => {
    core({ ocr_recognize: () => boxed, ocr_match_fields: (args) => (args.typeId === 't-id' ? lined : { matches: [], unmatchedText: [] }) });
    openDialog();
    await chooseFile();
    await waitFor(() => expect(input('姓名').value).toBe('张三'));
    expect(screen.getByTestId('photo-beside')).toBeInTheDocument();
    expect(highlight()).toBeNull();
    expect(zoom()).toBe('100%');

    // A wide line fits the view as it is.
    await userEvent.click(input(/身份证号/));
    expect(placement()).toEqual({ left: 10, top: 66.667, width: 60, height: 8.333 });
    expect(highlight()).toHaveAccessibleName('身份证号的识别位置');
    expect(zoom()).toBe('100%');
    // The show button belongs to the field: the outline stays.
    await userEvent.click(screen.getByRole('button', { name: '显示 身份证号' }));
    expect(highlight()).not.toBeNull();

    // A short line is zoomed in on.
    await userEvent.click(input('姓名'));
    expect(placement()).toEqual({ left: 10, top: 25, width: 20, height: 6.667 });
    expect(zoom()).toBe('300%');

    // Back to the wide line: the zoom the person has stays.
    await userEvent.click(input(/身份证号/));
    expect(placement().width).toBe(60);
    expect(zoom()).toBe('300%');

    // Anything that is not a proposed field takes the outline away.
    await userEvent.click(input('名称'));
    expect(highlight()).toBeNull();
  });

  it('outlines nothing when the photo size or the line is not known', async () => {
    const cases: [OcrResult, FieldMatchResult][] = [
      [{ ...boxed, imageWidth: 0, imageHeight: 0 }, lined],
      [boxed, idMatches], // matches without their line
      [{ ...boxed, blocks: boxed.blocks.map((b) => ({ ...b, box: null })) }, lined],
      [boxed, { ...lined, matches: lined.matches.map((m) => ({ ...m, line: 7 })) }],
    ];
    for (const [ocr, matched] of cases) {
      core({ ocr_recognize: () => ocr, ocr_match_fields: (args) => (args.typeId === 't-id' ? matched : { matches: [], unmatchedText: [] }) });
      const { unmount } = render(<CertFormDialog cert={null} onClose={vi.fn()} />);
      await chooseFile();
      await waitFor(() => expect(input('姓名').value).toBe('张三'));
      await userEvent.click(input('姓名'));
      expect(screen.getByTestId('photo-beside')).toBeInTheDocument();
      expect(highlight()).toBeNull();
      unmount();
    }
  });
});
