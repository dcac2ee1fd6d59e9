import type { CertFieldDef, CertFieldValue, CertInstance, CertType } from '../../lib/types';
import { randomUuid } from '../../lib/uuid';
import { BADGE_DAYS, certDaysLeft } from './expiry';

export interface ExpiryView {
  certTypes: CertType[];
  today: Date;
  /** Only certificates that have ended or end within BADGE_DAYS. */
  expiringOnly: boolean;
  /** Soonest end first; certificates without a readable end keep their order after them. */
  sortByExpiry: boolean;
}

/** The certificates the list view shows, in their order. */
export function visibleCerts(
  certs: CertInstance[],
  filterTypeId: string | null,
  searchKeyword: string,
  expiry?: ExpiryView,
): CertInstance[] {
  const keyword = searchKeyword.toLowerCase();
  const shown = certs.filter((cert) => {
    if (cert.isDeleted) return false;
    if (filterTypeId && cert.typeId !== filterTypeId) return false;
    if (keyword) {
      return (
        cert.name.toLowerCase().includes(keyword) || cert.typeName.toLowerCase().includes(keyword)
      );
    }
    return true;
  });
  if (!expiry || (!expiry.expiringOnly && !expiry.sortByExpiry)) return shown;
  const days = new Map(shown.map((c) => [c, certDaysLeft(c, expiry.certTypes, expiry.today)]));
  const listed = expiry.expiringOnly
    ? shown.filter((c) => {
        const d = days.get(c);
        return d !== null && d !== undefined && d <= BADGE_DAYS;
      })
    : shown;
  if (!expiry.sortByExpiry) return listed;
  const key = (c: CertInstance) => days.get(c) ?? Number.POSITIVE_INFINITY;
  return [...listed].sort((a, b) => key(a) - key(b));
}

/** Title of a certificate: its name, or its type's name when the name is empty. */
export function certTitle(cert: CertInstance): string {
  return cert.name || cert.typeName;
}

/**
 * The card's summary: the first two values that are not encrypted, empty ones dropped. Values of
 * encrypted fields never appear on a card.
 */
export function certSummary(cert: CertInstance): string {
  const parts = cert.fieldValues
    .filter((v) => !v.isEncrypted)
    .slice(0, 2)
    .map((v) => v.valueText)
    .filter((text) => text !== '');
  return parts.length > 0 ? parts.join(' · ') : '暂无数据';
}

/** Label of a value in the detail view: its definition's name within the certificate's type. */
export function fieldLabel(certTypes: CertType[], cert: CertInstance, fieldId: string): string {
  const type = certTypes.find((t) => t.id === cert.typeId);
  const def = type?.fields.find((f) => f.id === fieldId);
  return def ? def.fieldName : '字段';
}

/** One row of the detail view: a field of the type with its value, if the certificate has one. */
export interface DetailRow {
  key: string;
  label: string;
  isEncrypted: boolean;
  value: CertFieldValue | null;
}

/**
 * The detail view's rows: every field of the certificate's type in the type's order, also those
 * added after the certificate was saved (no value yet), then values whose field is gone.
 */
export function detailRows(cert: CertInstance, certTypes: CertType[]): DetailRow[] {
  const type = certTypes.find((t) => t.id === cert.typeId);
  const fields = [...(type?.fields ?? [])].sort((a, b) => a.sortOrder - b.sortOrder);
  const rows: DetailRow[] = fields.map((def) => {
    const value = cert.fieldValues.find((v) => v.fieldId === def.id) ?? null;
    return { key: def.id, label: def.fieldName, isEncrypted: value?.isEncrypted ?? def.isEncrypted, value };
  });
  for (const v of cert.fieldValues) {
    if (fields.some((f) => f.id === v.fieldId)) continue;
    rows.push({ key: v.id, label: fieldLabel(certTypes, cert, v.fieldId), isEncrypted: v.isEncrypted, value: v });
  }
  return rows;
}

/**
 * One value per definition, in the type's order: existing entries keep their ids,
 * new ones get a fresh UUID; texts are sent exactly as typed.
 */
export function buildValues(
  fields: CertFieldDef[],
  entered: Record<string, string>,
  existing: CertFieldValue[],
): CertFieldValue[] {
  return fields.map((def) => ({
    id: existing.find((v) => v.fieldId === def.id)?.id ?? randomUuid(),
    fieldId: def.id,
    valueText: Object.hasOwn(entered, def.id) ? entered[def.id] : '',
    isEncrypted: def.isEncrypted,
  }));
}

/** Initial texts of the dialog's inputs, keyed by field id. */
export function initialValues(cert: CertInstance | null): Record<string, string> {
  const values: Record<string, string> = {};
  for (const v of cert?.fieldValues ?? []) {
    if (!Object.hasOwn(values, v.fieldId)) values[v.fieldId] = v.valueText;
  }
  return values;
}

/** The type a new certificate starts on: the one being filtered, else 身份证, else the first. */
export function defaultTypeId(certTypes: CertType[], filterTypeId: string | null): string {
  if (filterTypeId && certTypes.some((t) => t.id === filterTypeId)) return filterTypeId;
  return (certTypes.find((t) => t.isPreset && t.name === '身份证') ?? certTypes[0])?.id ?? '';
}

/** The choices of a select field; none when its options are missing or not a list of texts. */
export function fieldOptions(def: CertFieldDef): string[] {
  if (!def.optionsJson) return [];
  try {
    const parsed: unknown = JSON.parse(def.optionsJson);
    return Array.isArray(parsed) ? parsed.filter((o): o is string => typeof o === 'string') : [];
  } catch {
    return [];
  }
}

/** A hidden sensitive value: dots, and its last four characters when it is longer than four. */
export function maskedValue(text: string): string {
  const chars = [...text];
  return chars.length > 4 ? `••••  后四位 ${chars.slice(-4).join('')}` : '••••';
}
