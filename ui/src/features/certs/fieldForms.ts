import type { CertFieldDef } from '../../lib/types';
import { fieldOptions } from './certs';

// Values in their field's own form: a select field holds one of its options, a date field one
// date written the way that field already writes dates.

// Endings a document prints that a field's options leave off, or the other way round:
// 汉 ↔ 汉族, 男性 ↔ 男.
const OPTION_SUFFIXES = ['族', '性'];

/**
 * The option a text stands for: the option itself, else the one that differs from it only by a
 * known ending; null when none (or more than one) fits. Never invents an option.
 */
export function fitOption(options: string[], text: string): string | null {
  const t = text.trim();
  if (t === '') return null;
  if (options.includes(t)) return t;
  const fits = options.filter((o) =>
    OPTION_SUFFIXES.some((s) => o === t + s || t === o + s),
  );
  return fits.length === 1 ? fits[0] : null;
}

/** How a date is written: 2029-04-12, 2029.04.12, 2029/04/12, 2029年04月12日 or 20290412. */
export type DateForm = 'iso' | 'dot' | 'slash' | 'chinese' | 'digits';

export interface CalendarDay {
  year: number;
  month: number;
  day: number;
}

const ONE_DATE =
  /^(\d{4})\s*([-./年])\s*(\d{1,2})\s*[-./月]\s*(\d{1,2})\s*日?$|^(\d{4})(\d{2})(\d{2})$/;
const SEPARATOR_FORMS: Record<string, DateForm> = { '-': 'iso', '.': 'dot', '/': 'slash', 年: 'chinese' };

function read(text: string): { day: CalendarDay; form: DateForm } | null {
  const m = ONE_DATE.exec(text.trim());
  if (!m) return null;
  const [year, month, day] = (m[1] ? [m[1], m[3], m[4]] : [m[5], m[6], m[7]]).map(Number);
  if (month < 1 || month > 12 || day < 1) return null;
  if (day > new Date(Date.UTC(year, month, 0)).getUTCDate()) return null;
  return { day: { year, month, day }, form: m[1] ? SEPARATOR_FORMS[m[2]] : 'digits' };
}

/** The calendar day a text holds when it is exactly one valid date; null otherwise. */
export function parseDate(text: string): CalendarDay | null {
  return read(text)?.day ?? null;
}

/** How `text` writes its date, or null when it is not one date. */
export function dateFormOf(text: string): DateForm | null {
  return read(text)?.form ?? null;
}

const pad = (n: number) => String(n).padStart(2, '0');

export function formatDate({ year, month, day }: CalendarDay, form: DateForm): string {
  switch (form) {
    case 'dot':
      return `${year}.${pad(month)}.${pad(day)}`;
    case 'slash':
      return `${year}/${pad(month)}/${pad(day)}`;
    case 'chinese':
      return `${year}年${pad(month)}月${pad(day)}日`;
    case 'digits':
      return `${year}${pad(month)}${pad(day)}`;
    case 'iso':
      return `${year}-${pad(month)}-${pad(day)}`;
  }
}

/** A date text rewritten in `form`; text that is not one date is returned unchanged. */
export function normalizeDate(text: string, form: DateForm): string {
  const day = parseDate(text);
  return day ? formatDate(day, form) : text;
}

/** The options a field offers when it is shown as a choice; none for other fields. */
export function choicesOf(def: CertFieldDef): string[] {
  return def.fieldType === 'select' && !def.isEncrypted ? fieldOptions(def) : [];
}

/**
 * A recognised or typed text in the field's form: a select field's fitting option (`fits:
 * false` when none does, so nothing is chosen for the person), a date field's date in `form`.
 */
export function shapeValue(
  def: CertFieldDef,
  text: string,
  form: DateForm,
): { text: string; fits: boolean } {
  const options = choicesOf(def);
  if (options.length > 0) {
    const option = fitOption(options, text);
    return option === null ? { text, fits: false } : { text: option, fits: true };
  }
  if (def.fieldType === 'date') return { text: normalizeDate(text, form), fits: true };
  return { text, fits: true };
}
