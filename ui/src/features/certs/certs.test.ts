import { describe, expect, it } from 'vitest';
import { cert, certType, field, idCardType, passportType } from '../../test/fakeCore';
import { buildValues, certSummary, certTitle, detailRows, fieldLabel, initialValues, visibleCerts } from './certs';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('visibleCerts', () => {
  const mine = cert('c1', idCardType, '我的身份证');
  const work = cert('c2', passportType, 'Work Passport');
  const gone = cert('c3', idCardType, '旧身份证', {}, { isDeleted: true });
  const numbered = cert('c4', idCardType, '', { 'f-number': '110101199001011234' });
  const all = [mine, work, gone, numbered];

  it.each([
    ['no filter shows all but deleted', null, '', ['c1', 'c2', 'c4']],
    ['type filter', 't-pp', '', ['c2']],
    ['name in another letter case', null, 'work PASS', ['c2']],
    ['type name in another letter case', null, 'passport', ['c2']],
    ['Chinese type name', null, '身份', ['c1', 'c4']],
    ['filter and keyword together', 't-id', 'passport', []],
    ['deleted never shown even when it matches', null, '旧', []],
    ['a field value is not searched', null, '1101011990', []],
  ])('%s', (_label, filter, keyword, expected) => {
    expect(visibleCerts(all, filter, keyword).map((c) => c.id)).toEqual(expected);
  });

  it('keeps the list order', () => {
    expect(visibleCerts([numbered, mine], null, '').map((c) => c.id)).toEqual(['c4', 'c1']);
  });
});

describe('card texts', () => {
  it.each([
    // The encrypted number never shows; the next plain value takes its place.
    [{ 'f-name': '张三', 'f-number': '110101', 'f-address': '北京' }, '张三 · 北京'],
    [{ 'f-name': '', 'f-number': '110101', 'f-address': '北京' }, '北京'],
    [{ 'f-name': '', 'f-number': '110101', 'f-address': '' }, '暂无数据'],
    [{}, '暂无数据'],
  ])('summary of %j is %j', (values, expected) => {
    expect(certSummary(cert('c', idCardType, 'x', values))).toBe(expected);
  });

  it('title falls back to the type name when the name is empty', () => {
    expect(certTitle(cert('c', idCardType, ''))).toBe('身份证');
    expect(certTitle(cert('c', idCardType, '我的'))).toBe('我的');
  });

  it('labels a value by its definition, or 字段 when the definition is gone', () => {
    const c = cert('c', idCardType, 'x', { 'f-number': '1', 'f-removed': '2' });
    expect(fieldLabel([idCardType], c, 'f-number')).toBe('身份证号');
    expect(fieldLabel([idCardType], c, 'f-removed')).toBe('字段');
    expect(fieldLabel([], c, 'f-number')).toBe('字段');
  });
});

describe('buildValues', () => {
  it('keeps existing ids, makes new UUIDs, copies the flag and sends texts untrimmed', () => {
    const existing = cert('c', idCardType, 'x', { 'f-number': 'old', 'f-gone': 'stale' }).fieldValues;
    const values = buildValues(idCardType.fields, { 'f-name': '  张三 ', 'f-number': ' 110 ' }, existing);

    expect(values.map((v) => v.fieldId)).toEqual(['f-name', 'f-number', 'f-address']);
    expect(values[1]).toEqual({ id: 'c-v0', fieldId: 'f-number', valueText: ' 110 ', isEncrypted: true });
    expect(values[0]).toMatchObject({ valueText: '  张三 ', isEncrypted: false });
    expect(values[0].id).toMatch(UUID_V4);
    expect(values[2]).toMatchObject({ valueText: '', isEncrypted: false });
    expect(values[2].id).toMatch(UUID_V4);
    expect(values[0].id).not.toBe(values[2].id);
  });

  it('sends nothing for a type without fields', () => {
    expect(buildValues([], { a: 'b' }, [])).toEqual([]);
  });

  it('does not confuse a field id with object properties', () => {
    const values = buildValues([field('constructor', 'x')], {}, []);
    expect(values[0].valueText).toBe('');
  });

  it('starts the inputs from the first entry of each field', () => {
    const c = cert('c', idCardType, 'x', { 'f-name': 'A' });
    c.fieldValues.push({ id: 'dup', fieldId: 'f-name', valueText: 'B', isEncrypted: false });
    expect(initialValues(c)).toEqual({ 'f-name': 'A' });
    expect(initialValues(null)).toEqual({});
  });
});

describe('visibleCerts by expiry', () => {
  const today = new Date(2026, 11, 15);
  const withEnd = (id: string, end: string) => {
    const type = { ...passportType, fields: [...passportType.fields, field('p-valid', '有效期')] };
    return [type, cert(id, type, id, { 'p-valid': end })] as const;
  };
  const [type] = withEnd('x', '');
  const list = [
    withEnd('later', '2027-02-01')[1],
    withEnd('never', '长期')[1],
    withEnd('past', '2026-01-01')[1],
    withEnd('far', '2030-01-01')[1],
    withEnd('soon', '2026-12-20')[1],
  ];
  const view = (expiringOnly: boolean, sortByExpiry: boolean) =>
    visibleCerts(list, null, '', { certTypes: [type], today, expiringOnly, sortByExpiry }).map((c) => c.id);

  it.each([
    ['neither keeps the list', false, false, ['later', 'never', 'past', 'far', 'soon']],
    ['sort puts the soonest end first, no end last', false, true, ['past', 'soon', 'later', 'far', 'never']],
    ['即将到期 keeps ended and within 90 days', true, false, ['later', 'past', 'soon']],
    ['both', true, true, ['past', 'soon', 'later']],
  ])('%s', (_label, only, sort, expected) => {
    expect(view(only, sort)).toEqual(expected);
  });
});

describe('detail rows', () => {
  const type = certType('t', '证', [field('a', '姓名'), field('b', '号码', { isEncrypted: true }), field('c', '新字段')]);
  it('lists every field of the type in order, new ones without a value, then values whose field is gone', () => {
    const c = cert('c1', type, '我的', { b: 'x1', a: '张三', gone: 'v' });
    expect(detailRows(c, [type]).map((r) => [r.label, r.isEncrypted, r.value?.valueText ?? null])).toEqual([
      ['姓名', false, '张三'],
      ['号码', true, 'x1'],
      ['新字段', false, null],
      ['字段', false, 'v'],
    ]);
  });
});
