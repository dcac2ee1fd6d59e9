import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import axe from 'axe-core';
import { describe, expect, it } from 'vitest';
import { AppRoot } from './components/AppRoot';
import { Notices } from './components/Notices';
import { notifyFailure, notifySuccess } from './lib/notices';
import { cert, fakeCore, idCardType, passportType, resume } from './test/fakeCore';

// Every screen of the interface checked with axe-core as the person reaches it, in the document
// the tests render (jsdom). What jsdom cannot judge is left to the real window: colours (no
// layout or computed styles; styles.test.ts checks the theme's text colours) and target sizes.

const user = { id: 'u1', phone: '13800138000', nickname: '' };
const mine = cert('c1', idCardType, '我的身份证', { 'f-name': '张三', 'f-number': '110101199001011234' });
const travel = cert('c2', passportType, '护照', { 'p-name': 'Zhang San' });
const cv = resume('r1', '求职简历', [
  { title: '基本信息', blockType: 'basic', contentJson: '张三' },
  { title: '证书资质', blockType: 'cert' },
]);

function core(signedIn: boolean) {
  fakeCore({
    get_local_user: () => (signedIn ? user : null),
    request_code: () => null,
    login: () => {
      throw '授权错误: 验证码错误';
    },
    list_cert_types: () => [idCardType, passportType],
    list_certs: () => [mine, travel],
    list_resumes: () => [cv],
    update_resume_block: (a) => ({ ...cv.blocks[0], contentJson: a.content }),
  });
}

// As index.html declares it.
document.documentElement.lang = 'zh-CN';

async function violations(): Promise<string[]> {
  const result = await axe.run(document, {
    resultTypes: ['violations'],
    // Need layout and computed colours, which jsdom does not have.
    rules: { 'color-contrast': { enabled: false }, 'target-size': { enabled: false } },
  });
  return result.violations.map(
    (v) => `${v.impact}: ${v.id} (${v.help}) at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`,
  );
}

async function expectClean() {
  expect(await violations()).toEqual([]);
}

const nav = async (name: string) => userEvent.click(await screen.findByRole('button', { name }));

describe('accessibility of every screen (axe-core)', () => {
  it('sign-in: phone and code steps, with errors at the fields', async () => {
    core(false);
    render(<AppRoot />);
    await screen.findByLabelText('手机号');
    await expectClean();
    await userEvent.type(screen.getByLabelText('手机号'), '1380{Enter}');
    await expectClean();
    await userEvent.type(screen.getByLabelText('手机号'), '0138000{Enter}');
    await userEvent.type(await screen.findByLabelText('验证码'), '123456{Enter}');
    await waitFor(() => expect(screen.getByLabelText('验证码')).toHaveAttribute('aria-invalid', 'true'));
    await expectClean();
  });

  it('certificates: list, detail, delete question, dialog, type manager and editor', async () => {
    core(true);
    render(<AppRoot />);
    await screen.findByText('我的身份证');
    await expectClean();

    await userEvent.click(screen.getByText('我的身份证'));
    await expectClean();
    await nav('删除');
    await expectClean();
    await userEvent.keyboard('{Escape}');

    await nav('编辑');
    await expectClean();
    await userEvent.keyboard('{Escape}');
    await nav('返回列表');
    await nav('添加证件');
    await expectClean();
    await userEvent.keyboard('{Escape}');

    await nav('管理类型');
    await expectClean();
    await nav('编辑类型 身份证');
    await expectClean();
  });

  it('résumés: list, create dialog, detail, link dialog', async () => {
    core(true);
    render(<AppRoot />);
    await nav('简历管理');
    await screen.findByText('求职简历');
    await expectClean();
    await nav('创建简历');
    await nav('创建');
    await expectClean();
    await userEvent.keyboard('{Escape}');

    await userEvent.click(screen.getByText('求职简历'));
    await expectClean();
    await nav('关联证件');
    await expectClean();
  });

  it('settings, with the backup form and its errors, and notices', async () => {
    core(true);
    render(<AppRoot />);
    await nav('设置');
    await expectClean();
    await nav('导出备份');
    await nav('导出到桌面');
    await expectClean();
    notifyFailure('数据库错误: busy');
    notifySuccess('证件已保存', { actions: [{ label: '打开文件', run: () => undefined }] });
    await waitFor(() => expect(within(screen.getByRole('alert')).getAllByTestId('notice')).toHaveLength(1));
    await expectClean();
  });

  it('notices alone are in landmarks', async () => {
    render(<Notices />);
    notifyFailure('x');
    await expectClean();
  });
});
