import { describe, expect, it } from 'vitest';
import { digitsOnly, maskPhone } from './phone';

describe('digitsOnly', () => {
  it.each([
    ['138 0013-8000', 11, '13800138000'],
    ['abc', 11, ''],
    ['１２3', 11, '3'], // full-width digits are not ASCII digits
    ['139001380001234', 11, '13900138000'],
    ['12a34b56c78', 6, '123456'],
    ['', 6, ''],
  ])('%j limited to %i gives %j', (input, limit, expected) => {
    expect(digitsOnly(input, limit)).toBe(expected);
  });
});

describe('maskPhone', () => {
  it.each([
    ['13800138000', '138****8000'],
    ['12345', '12345'],
    ['+86 13800138000', '+86 138****8000'],
    ['138001380001', '138****80001'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('%j is shown as %j', (input, expected) => {
    expect(maskPhone(input)).toBe(expected);
  });
});
