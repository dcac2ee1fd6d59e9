import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { CertFieldValue, CertInstance } from '../../lib/types';
import { cert, fakeCore, idCardType } from '../../test/fakeCore';
import { CertsPage } from './CertsPage';

// Where the focus lands as the certificate views open and close, and what the window is called.

const mine = cert('c1', idCardType, '我的身份证', { 'f-name': '张三', 'f-number': '110101199001011234' });

function core() {
  let stored: CertInstance[] = [mine];
  fakeCore({
    list_cert_types: () => [idCardType],
    list_certs: () => stored,
    create_cert: (args) => {
      const created = { ...cert('new', idCardType, args.name as string), fieldValues: args.values as CertFieldValue[] };
      stored = [created, ...stored];
      return created;
    },
    delete_cert: () => {
      stored = stored.filter((c) => c.id !== 'c1');
      return null;
    },
  });
}

const heading = (name: string) => screen.getByRole('heading', { level: 1, name });

describe('CertsPage focus', () => {
  it('puts the focus on the heading of each view it opens', async () => {
    core();
    render(<CertsPage />);
    expect(heading('证件管理')).toHaveFocus();
    expect(document.title).toBe('证件管理 — Zennick');

    await userEvent.click(await screen.findByText('我的身份证'));
    expect(heading('我的身份证')).toHaveFocus();
    expect(document.title).toBe('我的身份证 — Zennick');

    await userEvent.click(screen.getByRole('button', { name: '返回列表' }));
    expect(heading('证件管理')).toHaveFocus();

    await userEvent.click(screen.getByRole('button', { name: '管理类型' }));
    expect(heading('证件类型管理')).toHaveFocus();
    expect(document.title).toBe('证件类型管理 — Zennick');
  });

  it('after saving a new certificate, focuses the heading of its detail view', async () => {
    core();
    render(<CertsPage />);
    await waitFor(() => expect(screen.getByRole('button', { name: '添加证件' })).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: '添加证件' }));
    await userEvent.type(screen.getByLabelText('名称'), '新证件');
    await userEvent.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(heading('新证件')).toHaveFocus();
  });
});
