import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { callsOf, cert, certType, fakeCore, field } from '../../test/fakeCore';
import { certStore } from './certStore';
import { CertFormDialog } from './CertFormDialog';
import { DATE_ERROR } from './dateField';

const licence = certType('t-lic', '驾驶证', [
  field('l-class', '准驾车型'),
  field('l-birth', '出生日期', { fieldType: 'date' }),
  field('l-end', '有效期至', { fieldType: 'date' }),
]);

describe('CertFormDialog date fields', () => {
  it('refuses an unreadable date at its input, focused, and saves once it is corrected', async () => {
    certStore.setState({ certTypes: [licence] });
    fakeCore({
      create_cert: (args) => ({ ...cert('new', licence, args.name as string), fieldValues: args.values }),
      list_certs: () => [],
    });
    render(<CertFormDialog cert={null} onClose={() => undefined} />);
    const birth = screen.getByLabelText('出生日期');
    const end = screen.getByLabelText('有效期至');
    await userEvent.type(birth, 'abc');
    await userEvent.type(end, '2031-02-30');
    await userEvent.click(screen.getByRole('button', { name: '保存' }));

    expect(callsOf('create_cert')).toEqual([]);
    for (const input of [birth, end]) {
      expect(input).toHaveAttribute('aria-invalid', 'true');
      expect(input).toHaveAccessibleDescription(DATE_ERROR);
    }
    // The first field in the form's order takes the focus; what was typed stays.
    expect(birth).toHaveFocus();
    expect(birth).toHaveValue('abc');

    await userEvent.clear(birth);
    await userEvent.type(birth, '1990-01-01');
    expect(birth).not.toHaveAttribute('aria-invalid');
    expect(end).toHaveAttribute('aria-invalid', 'true');
    await userEvent.clear(end);
    await userEvent.type(end, '长期');
    await userEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(callsOf('create_cert')).toHaveLength(1);
  });
});
