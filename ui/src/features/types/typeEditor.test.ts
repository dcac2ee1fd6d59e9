import { describe, expect, it } from 'vitest';
import { field, idCardType } from '../../test/fakeCore';
import {
  addField,
  emptyWorkingType,
  moveField,
  parseOptions,
  removeField,
  renameField,
  setAliases,
  toggleEncrypted,
  typeChanged,
  workingCopyOf,
} from './typeEditor';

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

describe('select options and moves', () => {
  it.each([
    ['男，女', ['男', '女']],
    [' 本科 , 硕士、博士;专科\n本科 ', ['本科', '硕士', '博士', '专科']],
    [' ,， ', []],
  ])('parses %j', (text, expected) => {
    expect(parseOptions(text)).toEqual(expected);
  });

  it('needs options for a select field, and keeps the others without', () => {
    const copy = emptyWorkingType();
    expect(addField(copy, '状态', 'select', ' ， ')).toBe(copy);
    expect(addField(copy, '状态', 'select', '有效，注销').fields[0].optionsJson).toBe('["有效","注销"]');
    expect(addField(copy, '日期', 'date', '有效').fields[0].optionsJson).toBeNull();
  });

  it('moves within bounds only', () => {
    const copy = workingCopyOf(idCardType);
    expect(moveField(copy, 0, -1)).toBe(copy);
    expect(moveField(copy, 2, 1)).toBe(copy);
    expect(moveField(copy, 0, 1).fields.map((f) => f.id)).toEqual(['f-number', 'f-name', 'f-address']);
  });
});

describe('recognition aliases', () => {
  it('a rename keeps the old name as an alias, and the new name is never one', () => {
    const cases: { aliases?: string[]; to: string; expected: string[] }[] = [
      { to: '户籍地址', expected: ['住址'] }, // the core sent none
      { aliases: [], to: '户籍地址', expected: ['住址'] },
      { aliases: ['地址'], to: '户籍地址', expected: ['住址', '地址'] },
      { aliases: ['户籍地址', '地址'], to: '户籍地址', expected: ['住址', '地址'] },
      { aliases: ['地址'], to: '  住址  ', expected: ['地址'] }, // the same name: no rename
      { aliases: ['地址'], to: ' ', expected: ['地址'] }, // a blank name is not taken
    ];
    for (const { aliases, to, expected } of cases) {
      const copy = workingCopyOf({ ...idCardType, fields: [field('f-address', '住址', aliases ? { aliases } : {})] });
      expect(renameField(copy, 0, to).fields[0].aliases ?? [], `${to} from ${String(aliases)}`).toEqual(expected);
    }
  });

  it('renaming back and forth never repeats a name, and typed aliases drop the field\'s own', () => {
    let copy = workingCopyOf({ ...idCardType, fields: [field('f-address', '住址')] });
    copy = renameField(copy, 0, '户籍地址');
    copy = renameField(copy, 0, '家庭住址');
    expect(copy.fields[0].aliases).toEqual(['户籍地址', '住址']);
    copy = renameField(copy, 0, '住址');
    expect(copy.fields[0].aliases).toEqual(['家庭住址', '户籍地址']);
    expect(setAliases(copy, 0, '地址，住址; 地址\n户籍 地址 ').fields[0].aliases).toEqual(['地址', '户籍 地址']);
    expect(setAliases(copy, 0, ' ').fields[0].aliases).toEqual([]);
  });

  it('within one edit, only the name a field was saved under is kept', () => {
    const stored = [field('f-address', '住址')];
    let copy = workingCopyOf({ ...idCardType, fields: stored });
    copy = renameField(copy, 0, '户籍地址', stored);
    copy = renameField(copy, 0, '家庭住址', stored);
    expect(copy.fields[0].aliases).toEqual(['住址']);
    // A field added in this edit has no saved name to keep.
    copy = addField(copy, '邮编', 'text');
    expect(renameField(copy, 1, '邮政编码', stored).fields[1].aliases).toEqual([]);
  });

  it('counts changed aliases as a change to the type', () => {
    const original = workingCopyOf(idCardType);
    expect(typeChanged(original, setAliases(original, 0, ''))).toBe(false);
    expect(typeChanged(original, setAliases(original, 0, '名字'))).toBe(true);
  });
});
