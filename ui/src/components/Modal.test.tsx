import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';
import { ViewHeading } from './ViewHeading';

/** A view whose button opens a dialog; the dialog's 完成 may also replace the view. */
function Screen({ onEscape, onOverlayClick }: { onEscape?: () => void; onOverlayClick?: () => void }) {
  const [open, setOpen] = useState(false);
  const [view, setView] = useState('列表');
  return (
    <>
      <div key={view}>
        <ViewHeading title={view}>{view}</ViewHeading>
        <button type="button" onClick={() => setOpen(true)}>
          打开
        </button>
      </div>
      {open && (
        <Modal
          onEscape={onEscape && (() => (onEscape(), setOpen(false)))}
          onOverlayClick={onOverlayClick && (() => (onOverlayClick(), setOpen(false)))}
        >
          <div role="dialog" aria-modal="true" aria-label="示例">
            <button type="button" onClick={() => setOpen(false)}>
              关闭
            </button>
            <button
              type="button"
              onClick={() => {
                setView('详情');
                setOpen(false);
              }}
            >
              完成
            </button>
          </div>
        </Modal>
      )}
    </>
  );
}

describe('Modal', () => {
  it('gives the focus back to its opener when it closes', async () => {
    render(<Screen />);
    await userEvent.click(screen.getByRole('button', { name: '打开' }));
    expect(screen.getByRole('button', { name: '关闭' })).toHaveFocus();
    await userEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.getByRole('button', { name: '打开' })).toHaveFocus();
  });

  it('hands the focus to the new view heading when its opener is gone', async () => {
    render(<Screen />);
    await userEvent.click(screen.getByRole('button', { name: '打开' }));
    await userEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(screen.getByRole('heading', { name: '详情' })).toHaveFocus();
    expect(document.title).toBe('详情 — Zennick');
  });

  it.each([
    ['its own Escape handler', { onEscape: vi.fn() }, 'onEscape'],
    ['the overlay handler when it has no Escape handler', { onOverlayClick: vi.fn() }, 'onOverlayClick'],
  ] as const)('closes on Escape through %s', async (_label, handlers, called) => {
    render(<Screen {...handlers} />);
    await userEvent.click(screen.getByRole('button', { name: '打开' }));
    await userEvent.keyboard('{Escape}');
    expect(handlers[called as keyof typeof handlers]).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: '打开' })).toHaveFocus();
  });
});

describe('ViewHeading', () => {
  it('takes the focus when its view opens, but not from an open dialog', () => {
    const { unmount } = render(<ViewHeading title="设置">设置</ViewHeading>);
    expect(screen.getByRole('heading', { level: 1, name: '设置' })).toHaveFocus();
    expect(document.title).toBe('设置 — Zennick');
    unmount();
    render(
      <>
        <div role="dialog" aria-modal="true" aria-label="对话框">
          <input aria-label="输入" autoFocus />
        </div>
        <ViewHeading title="证件管理">证件管理</ViewHeading>
      </>,
    );
    expect(screen.getByLabelText('输入')).toHaveFocus();
  });
});
