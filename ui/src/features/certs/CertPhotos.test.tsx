import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notices } from '../../components/Notices';
import type { CertImage } from '../../lib/types';
import { callsOf, cert, fakeCore, idCardType } from '../../test/fakeCore';
import { certStore } from './certStore';
import { CertPhotos } from './CertPhotos';

const image = (id: string, sortOrder: number): CertImage => ({
  id,
  instanceId: 'c1',
  filePath: `images/${id}.img`,
  thumbnailPath: `images/${id}.thumb`,
  ocrText: null,
  sortOrder,
  hasScan: true,
  corners: null,
  rotation: 0,
  side: '',
});

function Shown() {
  const selected = certStore((s) => s.selectedCert);
  return selected ? <CertPhotos cert={selected} /> : null;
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

const thumbs = () => screen.queryAllByTestId('photo-thumb');

describe('photos in the detail view', () => {
  it('shows thumbnails in order, a placeholder for a picture that does not open, and opens one fitted over the window', async () => {
    fakeCore({
      get_cert_image: (args) => {
        if (args.imageId === 'locked') throw '加密错误: 图片不可用，无法用当前账户的密钥解密';
        return `data:image/jpeg;base64,${args.thumbnail ? 'thumb' : 'full'}-${args.imageId as string}`;
      },
    });
    show([image('b', 2), image('locked', 1), image('a', 0)]);
    await waitFor(() => expect(screen.getAllByRole('img')).toHaveLength(2));
    expect(thumbs().map((t) => t.querySelector('img')?.getAttribute('src') ?? t.textContent)).toEqual([
      'data:image/jpeg;base64,thumb-a',
      '照片不可用',
      'data:image/jpeg;base64,thumb-b',
    ]);
    // The placeholder is the report: no alert per picture.
    expect(screen.getByRole('alert')).toBeEmptyDOMElement();

    await userEvent.click(screen.getByRole('button', { name: '查看照片 3' }));
    const overlay = await screen.findByRole('dialog', { name: '照片' });
    expect(within(overlay).getByRole('img')).toHaveAttribute('src', 'data:image/jpeg;base64,full-b');
    expect(callsOf('get_cert_image').at(-1)).toEqual({ imageId: 'b', thumbnail: false });
    expect(within(overlay).getByRole('button', { name: '关闭照片' })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: '照片' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '查看照片 3' })).toHaveFocus();
  });

  it('adds a photo after the others and deletes one only after confirmation', async () => {
    fakeCore({
      get_cert_image: (args) => `data:image/png;base64,${args.imageId as string}`,
      add_cert_image: () => image('new', 1),
      delete_cert_image: () => null,
    });
    show([image('a', 0)]);
    await userEvent.upload(
      screen.getByTestId('add-photo-file'),
      new File([new Uint8Array([0xff, 0xd8, 0xff, 9])], 'more.jpg', { type: 'image/jpeg' }),
    );
    await waitFor(() => expect(thumbs()).toHaveLength(2));
    expect(callsOf('add_cert_image')).toEqual([
      { instanceId: 'c1', imageBytes: '/9j/CQ==', ocrText: null, rotation: 0 },
    ]);
    expect(await screen.findByText('照片已保存')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: '删除照片 1' }));
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '取消' }));
    expect(callsOf('delete_cert_image')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: '删除照片 1' }));
    await userEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: '删除' }));
    await waitFor(() => expect(thumbs()).toHaveLength(1));
    expect(callsOf('delete_cert_image')).toEqual([{ imageId: 'a' }]);
    expect(certStore.getState().certs[0].images.map((i) => i.id)).toEqual(['new']);
  });

  it('a refused photo is reported and nothing is added', async () => {
    fakeCore({
      add_cert_image: () => {
        throw '图片错误: 不是 PNG、JPEG 或 WebP 图片';
      },
    });
    show([]);
    await userEvent.upload(
      screen.getByTestId('add-photo-file'),
      new File(['not a picture'], 'x.png', { type: 'image/png' }),
    );
    expect(await screen.findByRole('alert')).toHaveTextContent('图片错误: 不是 PNG、JPEG 或 WebP 图片');
    expect(thumbs()).toHaveLength(0);
  });
});
