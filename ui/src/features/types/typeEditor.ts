import type { CertFieldDef, CertType } from '../../lib/types';
import { randomUuid } from '../../lib/uuid';

/** The type editor's working copy; `id` is absent for a new type. */
export interface WorkingType {
  id?: string;
  name: string;
  fields: CertFieldDef[];
}

export const FIELD_TYPES: { value: string; label: string }[] = [
  { value: 'text', label: '文本' },
  { value: 'textarea', label: '多行' },
  { value: 'date', label: '日期' },
  { value: 'number', label: '数字' },
];

export function emptyWorkingType(): WorkingType {
  return { name: '', fields: [] };
}

export function workingCopyOf(type: CertType): WorkingType {
  return { id: type.id, name: type.name, fields: type.fields.map((f) => ({ ...f })) };
}

/** Appends a field named `name` (trimmed); unchanged when the name is blank. */
export function addField(copy: WorkingType, name: string, fieldType: string): WorkingType {
  const fieldName = name.trim();
  if (fieldName === '') return copy;
  const field: CertFieldDef = {
    id: randomUuid(),
    fieldName,
    fieldType,
    optionsJson: null,
    sortOrder: copy.fields.length,
    isEncrypted: false,
  };
  return { ...copy, fields: [...copy.fields, field] };
}

export function removeField(copy: WorkingType, index: number): WorkingType {
  return { ...copy, fields: copy.fields.filter((_, i) => i !== index) };
}

export function toggleEncrypted(copy: WorkingType, index: number): WorkingType {
  return {
    ...copy,
    fields: copy.fields.map((f, i) => (i === index ? { ...f, isEncrypted: !f.isEncrypted } : f)),
  };
}
