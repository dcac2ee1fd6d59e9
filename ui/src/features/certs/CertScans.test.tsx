import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notices } from '../../components/Notices';
import type { CertImage } from '../../lib/types';
import { callsOf, cert, certType, fakeCore, field, idCardType } from '../../test/fakeCore';
import { CertDetailView } from './CertDetailView';
import { certStore } from './certStore';

const image = (id: string, sortOrder: number, extra: Partial<CertImage> = {}): CertImage => ({
  id,
  instanceId: 'c1',
  filePath: `images/${id}.img`,
  thumbnailPath: `images/${id}.thumb`,
  ocrText: null,
  sortOrder,
  hasScan: true,
  corners: [
    { x: 0.1, y: 0.1 },
    { x: 0.9, y: 0.1 },
    { x: 0.9, y: 0.9 },
    { x: 0.1, y: 0.9 },
  ],
  rotation: 0,
  side: '',
  ...extra,
});

function Shown() {
  const selected = certStore((s) => s.selectedCert);
  return selected ? <CertDetailView cert={selected} onEdit={() => undefined} /> : null;
}

function show(images: CertImage[], type = idCardType) {
  const mine = cert('c1', type, '我的', {}, { images });
  certStore.setState({ certs: [mine], selectedCert: mine, view: 'detail' });
  render(
    <>
      <Shown />
      <Notices />
    </>,
  );
}

const picture = (args: Record<string, unknown>) =>
  `data:image/jpeg;base64,${args.thumbnail ? 'thumb' : args.variant === 'original' ? 'original' : 'scan'}-${
    args.imageId as string
  }`;

describe('scans of the photos', () => {
  it('shows the scan, the original on 查看原图, and redoes the scan from corners moved on the original', async () => {
    fakeCore({
      get_cert_image: picture,
      set_cert_image_corners: (args) =>
        image('a', 0, { corners: args.corners as CertImage['corners'], rotation: args.rotation as number }),
    });
    show([image('a', 0)]);
    await userEvent.click(await screen.findByRole('button', { name: '查看照片 1' }));
    const overlay = await screen.findByRole('dialog', { name: '照片' });
    expect(within(overlay).getByRole('img')).toHaveAttribute('src', 'data:image/jpeg;base64,scan-a');
    await userEvent.click(within(overlay).getByRole('button', { name: '查看原图' }));
    await waitFor(() =>
      expect(within(overlay).getByRole('img')).toHaveAttribute('src', 'data:image/jpeg;base64,original-a'),
    );

    await userEvent.click(within(overlay).getByRole('button', { name: '调整边角' }));
    const editor = await screen.findByRole('dialog', { name: '调整边角' });
    expect(within(editor).getByRole('img', { name: '原图' })).toHaveAttribute(
      'src',
      'data:image/jpeg;base64,original-a',
    );
    // The keyboard moves a corner; Shift moves it further.
    within(editor).getByTestId('corner-0').focus();
    await userEvent.keyboard('{Shift>}{ArrowRight}{ArrowDown}{/Shift}{ArrowRight}');
    expect(within(editor).getByTestId('corner-0')).toHaveAccessibleName('左上角，横 11%，纵 11%');
    await userEvent.click(within(editor).getByRole('button', { name: '向右旋转 90°' }));
    await userEvent.click(within(editor).getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '调整边角' })).not.toBeInTheDocument());
    const [sent] = callsOf('set_cert_image_corners');
    expect(sent.imageId).toBe('a');
    expect(sent.rotation).toBe(90);
    const corners = sent.corners as { x: number; y: number }[];
    expect(corners[0].x).toBeCloseTo(0.112);
    expect(corners[0].y).toBeCloseTo(0.11);
    expect(corners.slice(1)).toEqual(image('a', 0).corners!.slice(1));
    expect(await screen.findByText('扫描件已更新')).toBeInTheDocument();
  });

  it('makes the scan of a picture stored without one, in the background, and marks sides', async () => {
    fakeCore({
      get_cert_image: picture,
      scan_cert_image: (args) => image(args.imageId as string, 0),
      set_cert_image_side: (args) => image(args.imageId as string, 0, { side: args.side as string }),
    });
    show([image('old', 0, { hasScan: false, corners: null })]);
    await waitFor(() => expect(callsOf('scan_cert_image')).toEqual([{ imageId: 'old' }]));
    await waitFor(() => expect(certStore.getState().selectedCert?.images[0].hasScan).toBe(true));

    await userEvent.selectOptions(screen.getByRole('combobox', { name: '照片 1 是哪一面' }), '反面');
    expect(callsOf('set_cert_image_side')).toEqual([{ imageId: 'old', side: 'back' }]);
    await waitFor(() => expect(certStore.getState().selectedCert?.images[0].side).toBe('back'));
  });

  it('turns the scan of a photo added without recognition upright once the scan is made', async () => {
    const order: string[] = [];
    fakeCore({
      get_cert_image: picture,
      add_cert_image: () => image('new', 0, { hasScan: false, corners: null }),
      scan_cert_image: (args) => {
        order.push('scan');
        return image(args.imageId as string, 0);
      },
      upright_cert_image: (args) => {
        order.push('upright');
        return image(args.imageId as string, 0, { rotation: 270 });
      },
    });
    show([]);
    await userEvent.upload(
      screen.getByTestId('add-photo-file'),
      new File([new Uint8Array([0xff, 0xd8, 0xff, 9])], 'side.jpg', { type: 'image/jpeg' }),
    );
    await waitFor(() => expect(certStore.getState().selectedCert?.images[0].rotation).toBe(270));
    expect(order).toEqual(['scan', 'upright']);
    expect(callsOf('upright_cert_image')).toEqual([{ imageId: 'new' }]);
  });

  it('exports a copy of the front and back with the purpose, and offers to open it', async () => {
    fakeCore({
      get_cert_image: picture,
      list_copy_purposes: () => ['仅供招商银行开户使用，他用无效'],
      export_cert_copy: () => '/home/me/桌面/张三_身份证_复印件_20261218.pdf',
      open_exported_file: () => null,
    });
    show([image('x', 0), image('f', 1, { side: 'front' }), image('b', 2, { side: 'back' })]);
    await userEvent.click(screen.getByRole('button', { name: '导出复印件' }));
    const dialog = await screen.findByRole('dialog', { name: '导出复印件' });
    expect(within(dialog).getByRole('checkbox', { name: '照片 1' })).not.toBeChecked();
    expect(within(dialog).getByRole('checkbox', { name: '正面' })).toBeChecked();
    expect(within(dialog).getByRole('checkbox', { name: '反面' })).toBeChecked();
    const purpose = within(dialog).getByRole('combobox', { name: '用途（水印文字）' });
    expect(purpose).toHaveValue('仅供____使用，他用无效');
    await waitFor(() =>
      expect(dialog.querySelector('datalist option')).toHaveAttribute('value', '仅供招商银行开户使用，他用无效'),
    );
    await userEvent.clear(purpose);
    await userEvent.type(purpose, '仅供租房使用，他用无效');
    await userEvent.click(within(dialog).getByRole('button', { name: '导出' }));

    expect(callsOf('export_cert_copy')).toEqual([
      {
        instanceId: 'c1',
        imageIds: ['f', 'b'],
        purpose: '仅供租房使用，他用无效',
        format: 'pdf',
        redactions: [],
        size: { preset: 'card', widthMm: null, heightMm: null },
      },
    ]);
    const notice = await screen.findByText('已导出到 /home/me/桌面/张三_身份证_复印件_20261218.pdf');
    expect(screen.queryByRole('dialog', { name: '导出复印件' })).not.toBeInTheDocument();
    const box = notice.closest('[data-testid], div')!.parentElement!;
    expect(within(box).getByRole('button', { name: '打开所在文件夹' })).toBeInTheDocument();
    await userEvent.click(within(box).getByRole('button', { name: '打开文件' }));
    expect(callsOf('open_exported_file')).toEqual([{ path: '/home/me/桌面/张三_身份证_复印件_20261218.pdf' }]);
  });

  it('prints at the size chosen for the type, and covers boxes drawn on the scans', async () => {
    fakeCore({
      get_cert_image: picture,
      list_copy_purposes: () => [],
      export_cert_copy: () => '/home/me/桌面/张三_护照_复印件_20261218.pdf',
    });
    const passport = certType('t-hz', '护照', [field('p-number', '护照号', { isEncrypted: true })], true);
    show([image('f', 0, { side: 'front' }), image('b', 1, { side: 'back' })], passport);
    await userEvent.click(screen.getByRole('button', { name: '导出复印件' }));
    const dialog = await screen.findByRole('dialog', { name: '导出复印件' });
    const size = within(dialog).getByRole('combobox', { name: '打印尺寸' });
    expect(size).toHaveValue('passport');
    // PNG pictures have no printed size.
    await userEvent.click(within(dialog).getByRole('radio', { name: /PNG/ }));
    expect(within(dialog).queryByRole('combobox', { name: '打印尺寸' })).not.toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('radio', { name: /A4 PDF/ }));

    // A custom size outside the page is refused before anything is sent.
    await userEvent.selectOptions(within(dialog).getByRole('combobox', { name: '打印尺寸' }), '自定义尺寸');
    const width = within(dialog).getByRole('spinbutton', { name: /宽/ });
    await userEvent.clear(width);
    await userEvent.type(width, '300');
    expect(within(dialog).getByRole('alert')).toHaveTextContent('超出 A4 纸的打印范围');
    expect(within(dialog).getByRole('button', { name: '导出' })).toBeDisabled();
    await userEvent.clear(width);
    await userEvent.type(width, '120');
    expect(within(dialog).getByRole('button', { name: '导出' })).toBeEnabled();

    // Covering: a box dragged on the back's scan, one added and moved on the front's.
    await userEvent.click(within(dialog).getByRole('button', { name: /遮盖（可选）/ }));
    await userEvent.click(within(dialog).getByRole('radio', { name: '反面' }));
    const scan = await within(dialog).findByRole('img', { name: '反面的扫描件' });
    expect(scan).toHaveAttribute('src', 'data:image/jpeg;base64,scan-b');
    scan.getBoundingClientRect = () => ({ left: 100, top: 50, width: 400, height: 250 }) as DOMRect;
    const stage = within(dialog).getByTestId('cover-stage');
    fireEvent.pointerDown(stage, { button: 0, clientX: 420, clientY: 250, pointerId: 1 });
    fireEvent.pointerMove(stage, { clientX: 140, clientY: 100, pointerId: 1 });
    fireEvent.pointerUp(stage, { clientX: 140, clientY: 100, pointerId: 1 });
    const drawn = within(dialog).getByTestId('cover-box-0');
    expect(drawn).toHaveAccessibleName('遮盖框 1，横 10%，纵 20%，宽 70%，高 60%');
    expect(drawn).toHaveFocus();
    // A click without a drag draws nothing.
    fireEvent.pointerDown(stage, { button: 0, clientX: 300, clientY: 60, pointerId: 1 });
    fireEvent.pointerUp(stage, { clientX: 300, clientY: 60, pointerId: 1 });
    expect(within(dialog).queryByTestId('cover-box-1')).not.toBeInTheDocument();

    await userEvent.click(within(dialog).getByRole('radio', { name: '正面' }));
    await within(dialog).findByRole('img', { name: '正面的扫描件' });
    await userEvent.click(within(dialog).getByRole('button', { name: '添加遮盖框' }));
    expect(within(dialog).getByTestId('cover-box-0')).toHaveFocus();
    await userEvent.keyboard('{ArrowRight}{ArrowRight}{Shift>}{ArrowDown}{/Shift}');
    await userEvent.click(within(dialog).getByRole('button', { name: '添加遮盖框' }));
    await userEvent.keyboard('{Delete}');
    expect(within(dialog).queryByTestId('cover-box-1')).not.toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: '遮盖（可选）：已画 2 个遮盖框' })).toHaveAttribute(
      'aria-expanded',
      'true',
    );

    await userEvent.click(within(dialog).getByRole('button', { name: '导出' }));
    const [sent] = callsOf('export_cert_copy');
    expect(sent.size).toEqual({ preset: 'custom', widthMm: 120, heightMm: 70 });
    const redactions = sent.redactions as { imageId: string; x: number; y: number; width: number; height: number }[];
    expect(redactions.map((r) => r.imageId)).toEqual(['f', 'b']);
    expect(redactions[0].x).toBeCloseTo(0.395);
    expect(redactions[0].y).toBeCloseTo(0.45);
    expect(redactions[0].width).toBeCloseTo(0.25);
    expect(redactions[0].height).toBeCloseTo(0.11);
    expect(redactions[1]).toEqual({ imageId: 'b', x: 0.1, y: 0.2, width: 0.7, height: 0.6 });
  });
});
