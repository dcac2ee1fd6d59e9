import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { authStore } from '../features/account/authStore';
import { certStore } from '../features/certs/certStore';
import { photoStore } from '../features/certs/photoStore';
import { CoreError } from '../lib/invoke';
import { noticeStore } from '../lib/notices';
import { fakeCore } from '../test/fakeCore';
import { Notices } from './Notices';

const TECHNICAL = '授权错误: 无法连接授权服务: Failed to connect to 127.0.0.1 port 18080 after 0 ms';
const user = { id: 'u', phone: '13800138000', nickname: '' };
const failures = () => noticeStore.getState().notices.filter((n) => n.kind === 'failure');

describe('failure notices', () => {
  it('say what happened in plain words, with the technical text behind 详情', async () => {
    fakeCore({
      request_code: () => {
        throw new CoreError('unreachable', TECHNICAL);
      },
    });
    render(<Notices />);
    await authStore.getState().requestCode('13800138000').catch(() => undefined);
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('暂时连不上账号服务。请稍后重试。');
    const detail = within(alert).getByText(TECHNICAL);
    expect(detail).not.toBeVisible();
    await userEvent.click(within(alert).getByText('详情'));
    expect(detail).toBeVisible();
  });

  it('go away when the action that failed succeeds, and only then', async () => {
    let signIn: () => unknown = () => {
      throw new CoreError('auth', '授权错误: 验证码错误');
    };
    fakeCore({
      login: () => signIn(),
      ocr_recognize: () => {
        throw new CoreError('not_an_image', '图片错误: OCR 执行错误: cannot load image');
      },
      update_cert: () => {
        throw new CoreError('storage', '数据库错误: busy');
      },
    });
    render(<Notices />);
    await authStore.getState().login('13800138000', '000000').catch(() => undefined);
    await photoStore.getState().recognize([1, 2, 3]).catch(() => undefined);
    await certStore.getState().updateCert('c', 'n', '', []).catch(() => undefined);
    expect(failures().map((n) => n.text)).toEqual([
      '授权错误: 验证码错误',
      '这不是可识别的图片。请选择 PNG、JPEG 或 WebP 格式的照片。',
      '数据库错误: busy',
    ]);

    signIn = () => user;
    await authStore.getState().login('13800138000', '123456');
    expect(failures().map((n) => n.text)).toEqual([
      '这不是可识别的图片。请选择 PNG、JPEG 或 WebP 格式的照片。',
      '数据库错误: busy',
    ]);
  });

  it('a picture over 20 MB is refused before sending, in the same words as the core’s refusal', async () => {
    fakeCore({ ocr_recognize: () => ({ text: '', confidence: 0, blocks: [] }) });
    await photoStore.getState().recognize(new Array(20 * 1024 * 1024 + 1).fill(0)).catch(() => undefined);
    expect(failures()).toMatchObject([{ text: '图片太大（超过 20 MB）。请换一张较小的图片。', detail: '图片超过 20 MB' }]);
    // A later recognition that works removes it.
    await photoStore.getState().recognize([1]);
    expect(failures()).toEqual([]);
  });
});
