// What a date field accepts: one calendar day (2029-04-12, 2029.04.12, 2029/4/12, 2029年4月12日,
// 20290412) or 长期/永久/终身 for a document that does not end; empty means not filled in.

const DAY = /^(\d{4})\s*[-./年]\s*(\d{1,2})\s*[-./月]\s*(\d{1,2})\s*日?$|^(\d{4})(\d{2})(\d{2})$/;
const NEVER = /^(长期|永久|终身)(有效)?$/;

export const DATE_ERROR = '请输入有效日期，如 2029-04-12，或“长期”';

function realDay(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** Why `text` cannot be stored in a date field, or null when it can. */
export function dateFieldError(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '' || NEVER.test(trimmed)) return null;
  const m = DAY.exec(trimmed);
  if (!m) return DATE_ERROR;
  const [year, month, day] = (m[1] ? [m[1], m[2], m[3]] : [m[4], m[5], m[6]]).map(Number);
  return realDay(year, month, day) ? null : DATE_ERROR;
}
