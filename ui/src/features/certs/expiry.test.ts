import { describe, expect, it } from 'vitest';
import { cert, certType, field } from '../../test/fakeCore';
import { certDaysLeft, expiringSoon, expiryBadge, parseExpiryEnd } from './expiry';

const date = (year: number, month: number, day: number) => ({ kind: 'date', year, month, day });
const never = { kind: 'never' };

describe('parseExpiryEnd', () => {
  it.each([
    ['2019-04-12至2029-04-12', date(2029, 4, 12)],
    ['2015.04.24-2035.04.24', date(2035, 4, 24)],
    ['2015.04.24-长期', never],
    ['长期', never],
    ['长期有效', never],
    ['2029年04月12日', date(2029, 4, 12)],
    ['2029年4月2日', date(2029, 4, 2)],
    ['2019年04月12日至2029年04月12日', date(2029, 4, 12)],
    ['2029-04-12', date(2029, 4, 12)],
    ['2029/4/12', date(2029, 4, 12)],
    ['20190412-20290412', date(2029, 4, 12)],
    ['2015-04-24-2035-04-24', date(2035, 4, 24)],
    [' 2019.04.12 — 2029.04.12 ', date(2029, 4, 12)],
    ['2024-02-29', date(2024, 2, 29)],
    // Unreadable stays silent.
    ['', null],
    ['十年', null],
    ['2023-02-29', null],
    ['2029-13-01', null],
    ['123456789', null],
    ['2019-04', null],
  ])('%j → %j', (text, expected) => {
    expect(parseExpiryEnd(text)).toEqual(expected);
  });

  it('a date after 长期 is the end (长期 only counts when it closes the text)', () => {
    expect(parseExpiryEnd('长期 2030-01-01')).toEqual(date(2030, 1, 1));
  });
});

describe('days left and badges', () => {
  const passport = certType('t-pp', '护照', [field('p-no', '护照号', { isEncrypted: true }), field('p-valid', '有效期')]);
  const license = certType('t-dl', '会员卡', [field('d-end', '到期日期', { fieldType: 'date' }), field('d-note', '备注')]);
  const types = [passport, license];
  const today = new Date(2026, 11, 15, 23, 30); // late in the evening: still the 15th

  it.each([
    [cert('a', passport, 'A', { 'p-valid': '2016.12.15-2026.12.14' }), -1, '已过期'],
    [cert('b', passport, 'B', { 'p-valid': '2016.12.15-2026.12.15' }), 0, '今天到期'],
    [cert('c', license, 'C', { 'd-end': '2027-01-14' }), 30, '30 天后到期'],
    [cert('d', license, 'D', { 'd-end': '2027-03-15' }), 90, '90 天后到期'],
    [cert('e', license, 'E', { 'd-end': '2027-03-16' }), 91, null],
    [cert('f', passport, 'F', { 'p-valid': '2016.12.15-长期' }), null, null],
    [cert('g', passport, 'G', { 'p-valid': '看背面' }), null, null],
    [cert('h', passport, 'H', {}), null, null],
  ])('%#: days %j, badge %j', (c, days, badge) => {
    expect(certDaysLeft(c, types, today)).toBe(days);
    expect(expiryBadge(certDaysLeft(c, types, today))).toBe(badge);
  });

  it('the reminder names live documents ending within 30 days, soonest first', () => {
    const certs = [
      cert('late', license, '晚', { 'd-end': '2027-01-14' }),
      cert('past', license, '过', { 'd-end': '2026-12-01' }),
      cert('soon', license, '早', { 'd-end': '2026-12-20' }),
      cert('gone', license, '删', { 'd-end': '2026-12-16' }, { isDeleted: true }),
      cert('far', license, '远', { 'd-end': '2027-01-15' }),
    ];
    expect(expiringSoon(certs, types, today).map((e) => [e.cert.id, e.days])).toEqual([
      ['soon', 5],
      ['late', 30],
    ]);
  });
});
