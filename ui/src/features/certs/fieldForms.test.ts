import { describe, expect, it } from 'vitest';
import { field } from '../../test/fakeCore';
import { dateFormOf, fitOption, normalizeDate, parseDate, shapeValue } from './fieldForms';
import { groupedForReading } from './recognition';

const ETHNIC = ['汉族', '蒙古族', '回族', '藏族'];

describe('a recognised text as one of the field options', () => {
  it.each([
    ['汉族', ETHNIC, '汉族'], // exact
    [' 回族 ', ETHNIC, '回族'], // exact after trimming
    ['汉', ETHNIC, '汉族'], // option = text + known ending
    ['男性', ['男', '女'], '男'], // text = option + known ending
    ['女', ['男', '女'], '女'],
    ['满', ETHNIC, null], // no option: nothing is chosen, no option invented
    ['汉人', ETHNIC, null], // an unknown ending does not fit
    ['', ETHNIC, null],
    ['C1', ['C1', 'C2'], 'C1'],
  ])('%j → %j', (text, options, expected) => {
    expect(fitOption(options as string[], text as string)).toBe(expected);
  });

  it('refuses a text that fits two options alike', () => {
    expect(fitOption(['A族', 'A性'], 'A')).toBeNull();
  });
});

describe('dates in the field’s own form', () => {
  it.each([
    ['2029-04-12', 'iso', '2029-04-12'],
    ['2029.4.12', 'dot', '2029-04-12'],
    ['2029/04/12', 'slash', '2029-04-12'],
    ['1976年06月07日', 'chinese', '1976-06-07'],
    ['1976 年 6 月 7 日', 'chinese', '1976-06-07'],
    ['20290412', 'digits', '2029-04-12'],
  ])('reads %j as one %s date', (text, form, iso) => {
    expect(dateFormOf(text)).toBe(form);
    expect(normalizeDate(text, 'iso')).toBe(iso);
  });

  it.each(['2029-02-30', '2029-13-01', '2019.01.01-2039.01.01', '长期', '明年', '2029-04'])(
    'leaves %j as it is: not one valid date',
    (text) => {
      expect(parseDate(text)).toBeNull();
      expect(normalizeDate(text, 'iso')).toBe(text);
    },
  );

  it('writes a date in each form', () => {
    expect(normalizeDate('1976年6月7日', 'dot')).toBe('1976.06.07');
    expect(normalizeDate('1976-06-07', 'chinese')).toBe('1976年06月07日');
    expect(normalizeDate('1976/6/7', 'digits')).toBe('19760607');
    expect(normalizeDate('19760607', 'slash')).toBe('1976/06/07');
  });
});

describe('shapeValue', () => {
  const sex = field('s', '性别', { fieldType: 'select', optionsJson: '["男","女"]' });
  const born = field('b', '出生日期', { fieldType: 'date' });
  it('maps select texts to options, dates to the form, leaves other fields alone', () => {
    expect(shapeValue(sex, '男性', 'iso')).toEqual({ text: '男', fits: true });
    expect(shapeValue(sex, '未知', 'iso')).toEqual({ text: '未知', fits: false });
    expect(shapeValue(born, '1976年06月07日', 'iso')).toEqual({ text: '1976-06-07', fits: true });
    expect(shapeValue(field('n', '姓名'), '1976年06月07日', 'iso').text).toBe('1976年06月07日');
  });
});

describe('grouped for reading', () => {
  it.each([
    ['110101199003071234', '110101 19900307 1234'],
    ['11010519491231002X', '110105 19491231 002X'],
    ['E12345678', 'E12345678'], // a passport number stays as printed
    ['1101011990030712', '1101011990030712'],
  ])('%s → %s', (text, grouped) => {
    expect(groupedForReading(text)).toBe(grouped);
  });
});
