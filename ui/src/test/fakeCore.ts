import { vi } from 'vitest';
import { invokeCommand } from '../lib/invoke';
import type { CertFieldDef, CertInstance, CertType, Resume, ResumeBlock, ResumeEntry } from '../lib/types';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * Answers invokeCommand (mocked with vi.mock('../lib/invoke')) from a table of
 * handlers; a handler that throws rejects the call with the thrown text, an
 * unknown command rejects too. Returns the mock for call inspection.
 */
export function fakeCore(handlers: Record<string, Handler>) {
  const mock = vi.mocked(invokeCommand);
  mock.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[cmd];
    if (!handler) throw `unexpected command ${cmd}`;
    return handler(args) as never;
  });
  return mock;
}

/** Arguments of every call of `cmd`, in order. */
export function callsOf(cmd: string): Record<string, unknown>[] {
  return vi
    .mocked(invokeCommand)
    .mock.calls.filter(([name]) => name === cmd)
    .map(([, args]) => (args ?? {}) as Record<string, unknown>);
}

/** A promise whose settlement the test controls. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function field(id: string, fieldName: string, extra: Partial<CertFieldDef> = {}): CertFieldDef {
  return { id, fieldName, fieldType: 'text', optionsJson: null, sortOrder: 0, isEncrypted: false, ...extra };
}

export function certType(id: string, name: string, fields: CertFieldDef[], isPreset = false): CertType {
  return {
    id,
    name,
    icon: '',
    isPreset,
    fields: fields.map((f, i) => ({ ...f, sortOrder: i })),
    createdAt: '2026-01-01 10:00:00',
    updatedAt: '2026-01-01 10:00:00',
  };
}

export function cert(
  id: string,
  type: CertType,
  name: string,
  values: Record<string, string> = {},
  extra: Partial<CertInstance> = {},
): CertInstance {
  return {
    id,
    typeId: type.id,
    typeName: type.name,
    name,
    notes: '',
    fieldValues: Object.entries(values).map(([fieldId, valueText], i) => ({
      id: `${id}-v${i}`,
      fieldId,
      valueText,
      isEncrypted: type.fields.find((f) => f.id === fieldId)?.isEncrypted ?? false,
    })),
    images: [],
    isDeleted: false,
    createdAt: '2026-01-01 10:00:00',
    updatedAt: '2026-01-01 10:00:00',
    ...extra,
  };
}

export function resume(id: string, title: string, blocks: Partial<ResumeBlock>[] = []): Resume {
  return {
    id,
    title,
    templateId: 'classic',
    status: 'draft',
    blocks: blocks.map((b, i) => ({
      id: `${id}-b${i}`,
      resumeId: id,
      blockType: 'custom',
      title: '',
      contentJson: '',
      sortOrder: i,
      isVisible: true,
      kind: 'text' as const,
      entries: [],
      ...b,
    })),
    linkedCerts: [],
    createdAt: '2026-01-01 10:00:00',
    updatedAt: '2026-01-01 10:00:00',
    header: { name: '', targetRole: '', phone: '', email: '', city: '', links: [], hasPhoto: false },
    style: { templateId: 'classic', accent: '#2563eb', fontSize: 10, onePage: false },
    certLinks: [],
  };
}

/** A dated entry with the given fields, the rest blank. */
export function entry(id: string, extra: Partial<ResumeEntry> = {}): ResumeEntry {
  return { id, start: '', end: '', current: false, organisation: '', role: '', location: '', bullets: [], ...extra };
}

/** The identity-card preset as the tests use it: one encrypted number among plain fields. */
export const idCardType = certType(
  't-id',
  '身份证',
  [
    field('f-name', '姓名'),
    field('f-number', '身份证号', { isEncrypted: true }),
    field('f-address', '住址', { fieldType: 'textarea' }),
  ],
  true,
);

export const passportType = certType(
  't-pp',
  'Passport',
  [field('p-number', '护照号', { isEncrypted: true }), field('p-name', '姓名')],
  true,
);
