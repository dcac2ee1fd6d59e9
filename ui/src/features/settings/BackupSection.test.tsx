import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { noticeStore } from '../../lib/notices';
import { callsOf, fakeCore } from '../../test/fakeCore';
import { BackupSection, PASSWORD_MISMATCH, PASSWORD_TOO_SHORT } from './BackupSection';
import { backupStore, type BackupSummary } from './backupStore';
import { passwordStrength } from './passwordStrength';

const counts = (types: number, certs: number, images: number, resumes: number) => ({
  types,
  certs,
  images,
  resumes,
});

const summary: BackupSummary = {
  formatVersion: 1,
  createdAt: '2026-12-01 20:15:00',
  appVersion: '0.1.0',
  contents: counts(6, 12, 3, 2),
  deletedCerts: 1,
  settings: 3,
  unreadableValues: 0,
  unreadableImages: 0,
  local: counts(5, 4, 1, 1),
  localOnly: counts(0, 2, 1, 0),
};

const tally = { types: 1, certs: 10, images: 3, resumes: 1, settings: 0 };
const noTally = { types: 0, certs: 0, images: 0, resumes: 0, settings: 0 };

function noticeTexts() {
  return noticeStore.getState().notices.map((n) => `${n.kind}: ${n.text}`);
}

beforeEach(() => {
  backupStore.getState().reset();
  noticeStore.getState().clear();
});

describe('export', () => {
  it('asks for the password twice, shows its strength and exports only a matching one of 10+ characters', async () => {
    const user = userEvent.setup();
    fakeCore({ export_backup: () => '/home/me/Desktop/zennick-backup_20261215_093000.zkbak' });
    render(<BackupSection />);
    const opener = screen.getByRole('button', { name: '导出备份' });
    await user.click(opener);
    const first = screen.getByLabelText('备份密码');
    const second = screen.getByLabelText('再次输入密码');
    const submit = screen.getByRole('button', { name: '导出到桌面' });
    await user.type(first, '123456789');
    expect(screen.getByTestId('password-strength')).toHaveTextContent('太短（至少 10 个字符）');
    expect(first).toHaveAccessibleDescription('密码强度：太短（至少 10 个字符）');

    // Submitting too short a password marks it and moves the focus there.
    await user.click(submit);
    expect(first).toHaveAttribute('aria-invalid', 'true');
    expect(first).toHaveAccessibleDescription(`密码强度：太短（至少 10 个字符） ${PASSWORD_TOO_SHORT}`);
    expect(first).toHaveFocus();
    expect(callsOf('export_backup')).toEqual([]);

    await user.clear(first);
    await user.type(first, 'Lake-Tahoe-桥-2031');
    expect(screen.getByTestId('password-strength')).toHaveTextContent('密码强度：强');
    expect(first).not.toHaveAttribute('aria-invalid');
    await user.type(second, 'Lake-Tahoe-桥-2030');
    expect(second).toHaveAttribute('aria-invalid', 'true');
    expect(second).toHaveAccessibleDescription(PASSWORD_MISMATCH);
    await user.click(submit);
    expect(second).toHaveFocus();
    expect(callsOf('export_backup')).toEqual([]);
    await user.clear(second);
    await user.type(second, 'Lake-Tahoe-桥-2031');
    expect(second).not.toHaveAttribute('aria-invalid');
    await user.click(submit);
    await waitFor(() => expect(callsOf('export_backup')).toEqual([{ password: 'Lake-Tahoe-桥-2031' }]));
    await waitFor(() =>
      expect(noticeTexts()).toContain('success: 备份已保存到桌面：zennick-backup_20261215_093000.zkbak'),
    );
    // The form closes and takes the passwords with it; the focus is back on its button.
    expect(screen.queryByLabelText('备份密码')).not.toBeInTheDocument();
    expect(opener).toHaveFocus();
  });

  it('does not call a second input that is still being typed a mismatch', async () => {
    const user = userEvent.setup();
    render(<BackupSection />);
    await user.click(screen.getByRole('button', { name: '导出备份' }));
    await user.type(screen.getByLabelText('备份密码'), 'abcdefghijk');
    await user.type(screen.getByLabelText('再次输入密码'), 'abc');
    expect(screen.getByLabelText('再次输入密码')).not.toHaveAttribute('aria-invalid');
  });

  it('keeps the form and reports the core text when the export fails', async () => {
    const user = userEvent.setup();
    fakeCore({
      export_backup: () => {
        throw 'PDF导出错误: 创建文件失败: Permission denied';
      },
    });
    render(<BackupSection />);
    await user.click(screen.getByRole('button', { name: '导出备份' }));
    const first = screen.getByLabelText('备份密码');
    const second = screen.getByLabelText('再次输入密码');
    await user.type(first, 'abcdefghijk');
    await user.type(second, 'abcdefghijk');
    await user.click(screen.getByRole('button', { name: '导出到桌面' }));
    await waitFor(() =>
      expect(noticeTexts()).toContain('failure: PDF导出错误: 创建文件失败: Permission denied'),
    );
    expect(first).toHaveValue('abcdefghijk');
  });
});

describe('import', () => {
  async function openBackup(user: ReturnType<typeof userEvent.setup>) {
    render(<BackupSection />);
    await user.click(screen.getByRole('button', { name: '导入备份' }));
    await user.click(screen.getByRole('button', { name: '选择备份文件' }));
    expect(await screen.findByTestId('backup-file')).toHaveTextContent('old.zkbak');
    await user.type(screen.getByLabelText('备份密码'), 'my backup password');
    await user.click(screen.getByRole('button', { name: '读取备份' }));
    return screen.findByTestId('backup-summary');
  }

  it('shows what the backup holds and merges it', async () => {
    const user = userEvent.setup();
    fakeCore({
      choose_backup_file: () => '/home/me/Desktop/old.zkbak',
      inspect_backup: () => summary,
      import_backup: () => ({ mode: 'merge', added: tally, kept: noTally, removed: noTally }),
    });
    const shown = await openBackup(user);
    expect(shown).toHaveTextContent('备份时间：2026-12-01 20:15:00');
    expect(shown).toHaveTextContent('包含：证件类型 6 个、证件 12 份、图片 3 张、简历 2 份');
    expect(shown).toHaveTextContent('已删除的证件 1 份');
    expect(callsOf('inspect_backup')).toEqual([
      { path: '/home/me/Desktop/old.zkbak', password: 'my backup password' },
    ]);

    await user.click(screen.getByRole('button', { name: '合并' }));
    await waitFor(() =>
      expect(callsOf('import_backup')).toEqual([
        { path: '/home/me/Desktop/old.zkbak', password: 'my backup password', mode: 'merge' },
      ]),
    );
    await waitFor(() =>
      expect(noticeTexts()).toContain(
        'success: 已合并备份：新增证件类型 1 个、证件 10 份、图片 3 张、简历 1 份',
      ),
    );
  });

  it('warns about values and pictures that were already unreadable when the backup was made', async () => {
    const user = userEvent.setup();
    fakeCore({
      choose_backup_file: () => '/home/me/Desktop/old.zkbak',
      inspect_backup: () => ({ ...summary, unreadableValues: 1, unreadableImages: 2 }),
    });
    const shown = await openBackup(user);
    expect(shown).toHaveTextContent('有 1 个加密字段在备份时已无法读取，将按原样恢复。');
    expect(shown).toHaveTextContent('有 2 张图片在备份时已无法打开，未包含在备份中。');
  });

  it('replaces only after a confirmation that names what will be lost', async () => {
    const user = userEvent.setup();
    fakeCore({
      choose_backup_file: () => '/home/me/Desktop/old.zkbak',
      inspect_backup: () => summary,
      import_backup: () => ({ mode: 'replace', added: tally, kept: noTally, removed: tally }),
    });
    await openBackup(user);
    await user.click(screen.getByRole('button', { name: '替换' }));
    const dialog = screen.getByRole('alertdialog', { name: '确认替换' });
    expect(dialog).toHaveTextContent('删除本机现有的全部数据（证件类型 5 个、证件 4 份、图片 1 张、简历 1 份）');
    expect(screen.getByTestId('replace-loss')).toHaveTextContent(
      '其中证件类型 0 个、证件 2 份、图片 1 张、简历 0 份不在备份中，替换后将永久丢失。',
    );
    await user.click(screen.getByRole('button', { name: '取消' }));
    expect(callsOf('import_backup')).toEqual([]);

    await user.click(screen.getByRole('button', { name: '替换' }));
    await user.click(screen.getByRole('button', { name: '确定替换' }));
    await waitFor(() => expect(callsOf('import_backup')[0]?.mode).toBe('replace'));
  });

  it('reports a wrong password and lets the person try again', async () => {
    const user = userEvent.setup();
    let tries = 0;
    fakeCore({
      choose_backup_file: () => '/home/me/Desktop/old.zkbak',
      inspect_backup: () => {
        tries += 1;
        if (tries === 1) throw '备份错误: 备份密码不正确';
        return summary;
      },
    });
    render(<BackupSection />);
    await user.click(screen.getByRole('button', { name: '导入备份' }));
    await user.click(screen.getByRole('button', { name: '选择备份文件' }));
    await user.type(await screen.findByLabelText('备份密码'), 'wrong');
    await user.click(screen.getByRole('button', { name: '读取备份' }));
    await waitFor(() => expect(noticeTexts()).toContain('failure: 备份错误: 备份密码不正确'));
    expect(screen.queryByTestId('backup-summary')).not.toBeInTheDocument();
    const password = screen.getByLabelText('备份密码');
    expect(password).toHaveAccessibleDescription('备份错误: 备份密码不正确');
    expect(password).toHaveFocus();
    await user.click(screen.getByRole('button', { name: '读取备份' }));
    expect(await screen.findByTestId('backup-summary')).toBeInTheDocument();
  });

  it('does nothing when the file chooser is cancelled', async () => {
    const user = userEvent.setup();
    fakeCore({ choose_backup_file: () => null });
    render(<BackupSection />);
    await user.click(screen.getByRole('button', { name: '导入备份' }));
    await user.click(screen.getByRole('button', { name: '选择备份文件' }));
    expect(screen.getByTestId('backup-file')).toHaveTextContent('未选择文件');
    expect(screen.queryByLabelText('备份密码')).not.toBeInTheDocument();
  });
});

describe('passwordStrength', () => {
  it.each([
    ['short', '太短'],
    ['aaaaaaaaaaaa', '弱'],
    ['1234567890', '弱'],
    ['abcdefghijklmnop', '弱'],
    ['sunflowerfield', '中'],
    ['Lake-Tahoe-桥-2031', '强'],
    ['一二三四五六七八九十', '强'],
  ])('%s is %s', (password, label) => {
    expect(passwordStrength(password).label).toBe(label);
  });
});
