import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { authStore } from '../account/authStore';
import { SettingsPage } from './SettingsPage';

describe('SettingsPage', () => {
  it.each([
    [{ id: 'u', phone: '13800138000', nickname: '' }, '13800138000'],
    [{ id: 'u', phone: '', nickname: '' }, '—'],
    [null, '—'],
  ])('shows the account phone unmasked (%j)', (user, shown) => {
    authStore.setState({ user, isLoggedIn: user !== null });
    render(<SettingsPage />);
    expect(screen.getByTestId('settings-phone')).toHaveTextContent(shown);
  });

  it('lists the security notes and the about box', () => {
    render(<SettingsPage />);
    for (const text of [
      '• 敏感字段使用 AES-256-GCM 加密存储',
      '• 所有数据仅存储在本地设备',
      '• OCR 识别在设备端完成，不上传任何图片',
      'Zennick v1.0.0',
      '安全管理证件信息，智能填写简历模板',
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(screen.getByRole('heading', { name: '账号信息' }).textContent).toBe(' 账号信息');
  });

  it('zooms with its buttons and shows the level', async () => {
    render(<SettingsPage />);
    const level = screen.getByTestId('zoom-level');
    expect(level).toHaveTextContent('100%');
    expect(screen.getByRole('button', { name: '恢复 100%' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: '放大' }));
    await userEvent.click(screen.getByRole('button', { name: '放大' }));
    expect(level).toHaveTextContent('125%');
    expect(document.documentElement.style.zoom).toBe('1.25');
    await userEvent.click(screen.getByRole('button', { name: '恢复 100%' }));
    await userEvent.click(screen.getByRole('button', { name: '缩小' }));
    expect(level).toHaveTextContent('90%');
  });
});
