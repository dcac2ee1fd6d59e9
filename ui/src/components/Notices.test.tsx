import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MAX_NOTICES, SUCCESS_MS, announce, noticeStore, reported } from '../lib/notices';
import { Notices } from './Notices';

const { notify } = noticeStore.getState();
const shown = (region: HTMLElement) =>
  within(region).queryAllByTestId('notice').map((n) => n.textContent);

afterEach(() => {
  vi.useRealTimers();
});

describe('Notices', () => {
  it('puts failures into the assertive region and the rest into the polite one, both always there', () => {
    render(<Notices />);
    // Screen readers announce what is added to a live region that was already there.
    expect(screen.getByRole('alert')).toHaveAttribute('aria-live', 'assertive');
    expect(screen.getByRole('status')).toHaveAttribute('aria-live', 'polite');
    expect(screen.getByRole('alert')).toBeEmptyDOMElement();
    act(() => {
      notify('failure', '授权错误: 验证码错误');
      notify('success', '证件已保存');
      notify('reminder', '身份证 12 天后到期');
    });
    expect(shown(screen.getByRole('alert'))).toEqual(['授权错误: 验证码错误']);
    expect(shown(screen.getByRole('status'))).toEqual(['证件已保存', '身份证 12 天后到期']);
  });

  it('says announced lines politely without showing a notice', () => {
    render(<Notices />);
    act(() => announce('基本信息 已保存'));
    expect(screen.getByRole('status')).toHaveTextContent('基本信息 已保存');
    expect(screen.queryAllByTestId('notice')).toEqual([]);
    act(() => announce('证书资质 已保存'));
    expect(screen.getByRole('status').textContent).toBe('证书资质 已保存');
  });

  it('closes a notice with its button and leaves the others', async () => {
    render(<Notices />);
    act(() => {
      notify('failure', '数据库错误: locked');
      notify('reminder', '护照已过期');
    });
    await userEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: '关闭提示' }));
    expect(screen.getByRole('alert')).toBeEmptyDOMElement();
    expect(shown(screen.getByRole('status'))).toEqual(['护照已过期']);
  });

  it('lets successes go by themselves while failures stay', () => {
    vi.useFakeTimers();
    render(<Notices />);
    act(() => {
      notify('success', '证件已删除');
      notify('failure', '数据库错误: busy');
    });
    act(() => vi.advanceTimersByTime(SUCCESS_MS - 1));
    expect(shown(screen.getByRole('status'))).toEqual(['证件已删除']);
    act(() => vi.advanceTimersByTime(2));
    expect(shown(screen.getByRole('status'))).toEqual([]);
    expect(screen.getByRole('alert')).toHaveTextContent('数据库错误: busy');
  });

  it('gives a success at least six seconds, and holds it while hovered or focused', () => {
    expect(SUCCESS_MS).toBeGreaterThanOrEqual(6000);
    vi.useFakeTimers();
    render(<Notices />);
    act(() => notify('success', '证件已保存'));
    const notice = () => screen.queryByTestId('notice');
    fireEvent.mouseEnter(notice()!);
    act(() => vi.advanceTimersByTime(SUCCESS_MS * 3));
    expect(notice()).toHaveTextContent('证件已保存');
    // Focus inside it holds it too, after the pointer left.
    fireEvent.focus(within(notice()!).getByRole('button', { name: '关闭提示' }));
    fireEvent.mouseLeave(notice()!);
    act(() => vi.advanceTimersByTime(SUCCESS_MS * 3));
    expect(notice()).not.toBeNull();
    // Let go of both: a full period from then on.
    fireEvent.blur(within(notice()!).getByRole('button', { name: '关闭提示' }));
    act(() => vi.advanceTimersByTime(SUCCESS_MS - 1));
    expect(notice()).not.toBeNull();
    act(() => vi.advanceTimersByTime(2));
    expect(notice()).toBeNull();
  });

  it('shows a repeated text once and keeps only the newest few', () => {
    render(<Notices />);
    act(() => {
      notify('failure', 'same');
      notify('failure', 'same');
      for (let i = 0; i < MAX_NOTICES + 2; i++) notify('failure', `n${i}`);
    });
    const texts = shown(screen.getByRole('alert'));
    expect(texts).toHaveLength(MAX_NOTICES);
    expect(texts.at(-1)).toBe(`n${MAX_NOTICES + 1}`);
    expect(texts).not.toContain('same');
  });

  it('lets a newer notice about the same thing take the older one\'s place', () => {
    const open = { label: '打开文件', run: () => undefined };
    render(<Notices />);
    act(() => {
      notify('failure', '导出错误: 磁盘已满', { key: 'export' });
      notify('success', '已导出到 /home/me/Desktop/a.html', { actions: [open], key: 'export' });
      notify('success', '已导出到 /home/me/Desktop/b.html', { actions: [open], key: 'export' });
    });
    // The failure is another kind of news: it stays until closed.
    expect(screen.getByRole('alert')).toHaveTextContent('导出错误: 磁盘已满');
    expect(shown(screen.getByRole('status'))).toEqual([
      '已导出到 /home/me/Desktop/b.html打开文件',
    ]);
  });

  it('keeps a success that offers actions until it is closed', () => {
    vi.useFakeTimers();
    render(<Notices />);
    act(() => notify('success', '已导出到 /tmp/x.html', { actions: [{ label: '打开文件', run: () => undefined }] }));
    act(() => vi.advanceTimersByTime(SUCCESS_MS * 10));
    expect(screen.getByRole('status')).toHaveTextContent('已导出到 /tmp/x.html');
  });

  it('over the limit drops successes before reminders and failures', () => {
    render(<Notices />);
    act(() => {
      notify('failure', '数据库错误: busy');
      notify('reminder', '证件即将到期：护照');
      for (let i = 0; i < MAX_NOTICES + 1; i++) notify('success', `s${i}`);
    });
    const shown = noticeStore.getState().notices.map((n) => n.text);
    expect(shown).toHaveLength(MAX_NOTICES);
    expect(shown).toEqual(['数据库错误: busy', '证件即将到期：护照', `s${MAX_NOTICES}`]);
  });

  it('does not take the focus or cover the page', () => {
    render(
      <>
        <input aria-label="before" autoFocus />
        <Notices />
      </>,
    );
    act(() => notify('failure', 'x'));
    expect(screen.getByLabelText('before')).toHaveFocus();
    expect(screen.getByTestId('notices')).toHaveClass('notices');
  });
});

describe('reported', () => {
  it('passes a result through and says the success text', async () => {
    await expect(reported(Promise.resolve(7), '已完成')).resolves.toBe(7);
    expect(noticeStore.getState().notices).toMatchObject([{ kind: 'success', text: '已完成' }]);
  });

  it('shows a rejection as a failure notice and rethrows its plain text', async () => {
    await expect(reported(Promise.reject(new Error('加密错误: no key')), '已完成')).rejects.toBe(
      '加密错误: no key',
    );
    expect(noticeStore.getState().notices).toMatchObject([{ kind: 'failure', text: '加密错误: no key' }]);
  });
});
