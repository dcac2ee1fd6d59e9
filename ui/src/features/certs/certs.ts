import type { CertFieldDef, CertFieldValue, CertInstance, CertType } from '../../lib/types';
import { randomUuid } from '../../lib/uuid';

/** The certificates the list view shows, in their order. */
export function visibleCerts(
  certs: CertInstance[],
  filterTypeId: string | null,
  searchKeyword: string,
): CertInstance[] {
  const keyword = searchKeyword.toLowerCase();
  return certs.filter((cert) => {
    if (cert.isDeleted) return false;
    if (filterTypeId && cert.typeId !== filterTypeId) return false;
    if (keyword) {
      return (
        cert.name.toLowerCase().includes(keyword) || cert.typeName.toLowerCase().includes(keyword)
      );
    }
    return true;
  });
}

/** Title of a certificate: its name, or its type's name when the name is empty. */
export function certTitle(cert: CertInstance): string {
  return cert.name || cert.typeName;
}

/** The card's summary: the first two values, empty ones dropped. */
export function certSummary(cert: CertInstance): string {
  const parts = cert.fieldValues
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
