import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notices } from '../../components/Notices';
import type { CertImage } from '../../lib/types';
import { callsOf, cert, fakeCore, idCardType } from '../../test/fakeCore';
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

function show(images: CertImage[]) {
  const mine = cert('c1', idCardType, '我的', {}, { images });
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
      { instanceId: 'c1', imageIds: ['f', 'b'], purpose: '仅供租房使用，他用无效', format: 'pdf', redactions: [] },
    ]);
    const notice = await screen.findByText('已导出到 /home/me/桌面/张三_身份证_复印件_20261218.pdf');
    expect(screen.queryByRole('dialog', { name: '导出复印件' })).not.toBeInTheDocument();
    const box = notice.closest('[data-testid], div')!.parentElement!;
    expect(within(box).getByRole('button', { name: '打开所在文件夹' })).toBeInTheDocument();
    await userEvent.click(within(box).getByRole('button', { name: '打开文件' }));
    expect(callsOf('open_exported_file')).toEqual([{ path: '/home/me/桌面/张三_身份证_复印件_20261218.pdf' }]);
  });
});
