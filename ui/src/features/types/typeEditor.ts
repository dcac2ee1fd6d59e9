import type { CertFieldDef, CertInstance, CertType } from '../../lib/types';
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
  { value: 'select', label: '选项' },
];

/** The Chinese name of a field kind; an unknown kind shows as stored. */
export function fieldTypeLabel(fieldType: string): string {
  return FIELD_TYPES.find((t) => t.value === fieldType)?.label ?? fieldType;
}

/** The options typed as text ("男，女" or one per line), trimmed, blanks and repeats dropped. */
export function parseOptions(text: string): string[] {
  const seen = new Set<string>();
  for (const part of text.split(/[,，、;；\n]/)) {
    const option = part.trim();
    if (option !== '') seen.add(option);
  }
  return [...seen];
}

/** The options of a select field as the editor shows them. */
export function optionsText(optionsJson: string | null): string {
  if (!optionsJson) return '';
  try {
    const parsed: unknown = JSON.parse(optionsJson);
    return Array.isArray(parsed) ? parsed.filter((o) => typeof o === 'string').join('，') : '';
  } catch {
    return '';
  }
}

export function emptyWorkingType(): WorkingType {
  return { name: '', fields: [] };
}

export function workingCopyOf(type: CertType): WorkingType {
  return { id: type.id, name: type.name, fields: type.fields.map((f) => ({ ...f })) };
}

/**
 * Appends a field named `name` (trimmed); unchanged when the name is blank. A select field takes
 * its choices from `options` (see parseOptions) and is not added without any.
 */
export function addField(
  copy: WorkingType,
  name: string,
  fieldType: string,
  options = '',
): WorkingType {
  const fieldName = name.trim();
  if (fieldName === '') return copy;
  const choices = parseOptions(options);
  if (fieldType === 'select' && choices.length === 0) return copy;
  const field: CertFieldDef = {
    id: randomUuid(),
    fieldName,
    fieldType,
    optionsJson: fieldType === 'select' ? JSON.stringify(choices) : null,
    sortOrder: copy.fields.length,
    isEncrypted: false,
    aliases: [],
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

/** A field's recognition aliases (none when the core sent none). */
export function aliasesOf(field: CertFieldDef): string[] {
  return field.aliases ?? [];
}

/**
 * Renames a field in place; a blank name leaves it as it was. The old name becomes an alias, so
 * recognition still finds the field on documents that print it; the new name stops being one.
 * With `stored` (the type as saved), only a name the field was saved under is kept: a name typed
 * and changed again within one edit never reached a document.
 */
export function renameField(
  copy: WorkingType,
  index: number,
  name: string,
  stored?: CertFieldDef[],
): WorkingType {
  const fieldName = name.trim();
  if (fieldName === '') return copy;
  return {
    ...copy,
    fields: copy.fields.map((f, i) => {
      if (i !== index || f.fieldName === fieldName) return f;
      const remembered = !stored || stored.some((s) => s.id === f.id && s.fieldName === f.fieldName);
      const kept = aliasesOf(f).filter((a) => a !== fieldName && a !== f.fieldName);
      return { ...f, fieldName, aliases: remembered ? [f.fieldName, ...kept] : kept };
    }),
  };
}

/** Replaces a field's recognition aliases with those typed (see parseOptions); its own name is left out. */
export function setAliases(copy: WorkingType, index: number, text: string): WorkingType {
  return {
    ...copy,
    fields: copy.fields.map((f, i) =>
      i === index ? { ...f, aliases: parseOptions(text).filter((a) => a !== f.fieldName) } : f,
    ),
  };
}

/** Replaces a select field's choices; no choices at all leaves them as they were. */
export function setOptions(copy: WorkingType, index: number, text: string): WorkingType {
  const choices = parseOptions(text);
  if (choices.length === 0) return copy;
  const optionsJson = JSON.stringify(choices);
  return { ...copy, fields: copy.fields.map((f, i) => (i === index ? { ...f, optionsJson } : f)) };
}

/** Moves a field one place up (-1) or down (+1); at either end nothing moves. */
export function moveField(copy: WorkingType, index: number, step: -1 | 1): WorkingType {
  const target = index + step;
  if (target < 0 || target >= copy.fields.length) return copy;
  const fields = [...copy.fields];
  [fields[index], fields[target]] = [fields[target], fields[index]];
  return { ...copy, fields };
}

/**
 * Whether the working copy differs from the type as it was opened (name, fields, their order);
 * spaces around the name do not count.
 */
export function typeChanged(original: WorkingType, copy: WorkingType): boolean {
  const shape = (t: WorkingType) =>
    JSON.stringify([
      t.name.trim(),
      t.fields.map((f) => [f.id, f.fieldName, f.fieldType, f.optionsJson, f.isEncrypted, aliasesOf(f)]),
    ]);
  return shape(original) !== shape(copy);
}

/** The field name already in the copy that `name` repeats (trimmed), or null. */
export function repeatedFieldName(copy: WorkingType, name: string): string | null {
  const trimmed = name.trim();
  return copy.fields.some((f) => f.fieldName.trim() === trimmed) ? trimmed : null;
}

/**
 * Why the copy's fields cannot be saved, as the sentence shown to the person, or null: two fields
 * of one name. (The type's own name is checked by typeNameError.)
 */
export function typeProblem(copy: WorkingType): string | null {
  const seen = new Set<string>();
  for (const f of copy.fields) {
    const fieldName = f.fieldName.trim();
    if (seen.has(fieldName)) return `字段名称“${fieldName}”重复，请修改其中一个`;
    seen.add(fieldName);
  }
  return null;
}

/**
 * How many of the certificates hold something in each field (by field id); fields nobody filled
 * are absent. A field with data cannot be removed.
 */
export function fieldUsage(certs: CertInstance[]): Record<string, number> {
  const usage: Record<string, number> = {};
  for (const cert of certs) {
    if (cert.isDeleted) continue;
    const filled = new Set(cert.fieldValues.filter((v) => v.valueText !== '').map((v) => v.fieldId));
    for (const id of filled) usage[id] = (usage[id] ?? 0) + 1;
  }
  return usage;
}
