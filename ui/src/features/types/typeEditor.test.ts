import { describe, expect, it } from 'vitest';
import { field, idCardType } from '../../test/fakeCore';
import { addField, emptyWorkingType, removeField, toggleEncrypted, workingCopyOf } from './typeEditor';

describe('type editor working copy', () => {
  it('adds a trimmed field with a new id, the next sort order and no encryption', () => {
    const copy = addField(emptyWorkingType(), '  出生日期 ', 'date');
    expect(copy.fields).toHaveLength(1);
    expect(copy.fields[0]).toMatchObject({
      fieldName: '出生日期',
      fieldType: 'date',
      optionsJson: null,
      sortOrder: 0,
      isEncrypted: false,
    });
    expect(copy.fields[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(addField(copy, 'x', 'text').fields[1].sortOrder).toBe(1);
  });

  it.each(['', '   ', '\t'])('ignores the blank name %j', (name) => {
    const copy = emptyWorkingType();
    expect(addField(copy, name, 'text')).toBe(copy);
  });

  it('numbers by the count held before, so removing then adding may repeat an order', () => {
    let copy = addField(addField(emptyWorkingType(), 'a', 'text'), 'b', 'text');
    copy = removeField(copy, 0);
    copy = addField(copy, 'c', 'text');
    expect(copy.fields.map((f) => [f.fieldName, f.sortOrder])).toEqual([
      ['b', 1],
      ['c', 1],
    ]);
  });

  it('toggles the lock of one field only', () => {
    const copy = { name: 't', fields: [field('a', 'A'), field('b', 'B')] };
    const once = toggleEncrypted(copy, 1);
    expect(once.fields.map((f) => f.isEncrypted)).toEqual([false, true]);
    expect(toggleEncrypted(once, 1).fields[1].isEncrypted).toBe(false);
    expect(copy.fields[1].isEncrypted).toBe(false);
  });

  it('edits a copy, never the stored type', () => {
    const copy = workingCopyOf(idCardType);
    const changed = toggleEncrypted(removeField(copy, 0), 0);
    expect(copy.id).toBe('t-id');
    expect(changed.fields).toHaveLength(2);
    expect(idCardType.fields).toHaveLength(3);
    expect(idCardType.fields[1].isEncrypted).toBe(true);
  });
});
