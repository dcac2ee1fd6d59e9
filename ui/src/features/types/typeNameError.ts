import type { CertType } from '../../lib/types';

/**
 * Why a type cannot be saved under `name`, or null when it can: a blank name, or the name of
 * another type (compared trimmed, as the list shows them).
 */
export function typeNameError(name: string, id: string | undefined, types: CertType[]): string | null {
  const trimmed = name.trim();
  if (trimmed === '') return '请输入类型名称';
  if (types.some((t) => t.id !== id && t.name.trim() === trimmed)) return `已有名为“${trimmed}”的类型`;
  return null;
}
