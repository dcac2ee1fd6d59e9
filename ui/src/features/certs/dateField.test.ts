import { describe, expect, it } from 'vitest';
import { DATE_ERROR, dateFieldError } from './dateField';

describe('dateFieldError', () => {
  it.each(['', '  ', '2029-04-12', '2029.4.2', '2029/04/12', '2029年4月12日', '20290412', '2028-02-29', '长期', ' 长期有效 '])(
    'accepts %j',
    (text) => {
      expect(dateFieldError(text)).toBeNull();
    },
  );

  it.each(['abc', '2029-13-01', '2029-02-29', '2029-04-31', '29-04-12', '2029-04-12 至 2039-04-12', '202904120'])(
    'refuses %j',
    (text) => {
      expect(dateFieldError(text)).toBe(DATE_ERROR);
    },
  );
});
