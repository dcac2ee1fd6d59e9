import type { CertFieldDef, CertInstance, CertType } from '../../lib/types';

// When a document stops being valid, read from the text people and the recogniser put in its
// validity field. Pure functions: "today" is always passed in.

/** The end of validity: a calendar day, or never (长期). */
export type ExpiryEnd = { kind: 'date'; year: number; month: number; day: number } | { kind: 'never' };

/** Badges appear from this many days before the end. */
export const BADGE_DAYS = 90;
/** The start-up reminder names documents ending within this many days. */
export const REMIND_DAYS = 30;

// Field names that hold a validity period or its end, in any type.
const EXPIRY_FIELD_NAMES = new Set(['有效期', '有效期限', '有效期至', '有效期截止', '到期日期', '到期日', '截止日期', '失效日期']);

// A calendar date: 2029-04-12, 2029.04.12, 2029/4/12, 2029年04月12日, or eight digits 20290412.
const DATE = /(\d{4})\s*[-./年]\s*(\d{1,2})\s*[-./月]\s*(\d{1,2})\s*日?|(?<!\d)(\d{4})(\d{2})(\d{2})(?!\d)/g;
const NEVER = /长期|永久|终身/;

function validDate(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/**
 * The end of a validity text: the last date in it, unless "长期" (or 永久/终身) follows that date
 * or stands alone. Null when nothing readable is there.
 */
export function parseExpiryEnd(text: string): ExpiryEnd | null {
  let last: { year: number; month: number; day: number; end: number } | null = null;
  for (const m of text.matchAll(DATE)) {
    const [year, month, day] = (m[1] ? [m[1], m[2], m[3]] : [m[4], m[5], m[6]]).map(Number);
    if (validDate(year, month, day)) last = { year, month, day, end: m.index + m[0].length };
  }
  const tail = last ? text.slice(last.end) : text;
  if (NEVER.test(tail)) return { kind: 'never' };
  return last ? { kind: 'date', year: last.year, month: last.month, day: last.day } : null;
}

export function isExpiryField(def: CertFieldDef): boolean {
  return EXPIRY_FIELD_NAMES.has(def.fieldName.trim());
}

/** The certificate's end of validity, from the first of its type's validity fields that reads. */
export function certExpiry(cert: CertInstance, certTypes: CertType[]): ExpiryEnd | null {
  const type = certTypes.find((t) => t.id === cert.typeId);
  if (!type) return null;
  for (const def of type.fields) {
    if (!isExpiryField(def)) continue;
    const value = cert.fieldValues.find((v) => v.fieldId === def.id);
    const end = value && !value.isEncrypted ? parseExpiryEnd(value.valueText) : null;
    if (end) return end;
  }
  return null;
}

/** Whole days from `today` (local calendar day) to the end; negative once it has passed. */
export function daysLeft(end: ExpiryEnd & { kind: 'date' }, today: Date): number {
  const from = Date.UTC(today.getFullYear(), today.getMonth(), today.getDate());
  const to = Date.UTC(end.year, end.month - 1, end.day);
  return Math.round((to - from) / 86_400_000);
}

/** Days left for the certificate, or null when it never ends or nothing readable is stored. */
export function certDaysLeft(cert: CertInstance, certTypes: CertType[], today: Date): number | null {
  const end = certExpiry(cert, certTypes);
  return end && end.kind === 'date' ? daysLeft(end, today) : null;
}

/** The card badge: "已过期", "今天到期", "N 天后到期" within BADGE_DAYS, else none. */
export function expiryBadge(days: number | null): string | null {
  if (days === null || days > BADGE_DAYS) return null;
  if (days < 0) return '已过期';
  if (days === 0) return '今天到期';
  return `${days} 天后到期`;
}

/** Certificates for the start-up reminder: ending today or within REMIND_DAYS, soonest first. */
export function expiringSoon(
  certs: CertInstance[],
  certTypes: CertType[],
  today: Date,
): { cert: CertInstance; days: number }[] {
  return certs
    .filter((c) => !c.isDeleted)
    .map((cert) => ({ cert, days: certDaysLeft(cert, certTypes, today) }))
    .filter((e): e is { cert: CertInstance; days: number } => e.days !== null && e.days >= 0 && e.days <= REMIND_DAYS)
    .sort((a, b) => a.days - b.days);
}
