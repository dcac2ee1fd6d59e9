import type { CopySize } from '../../lib/types';

export type SizePreset = CopySize['preset'];

/** The printed sizes the dialog offers, in the order shown. */
export const SIZE_CHOICES: { preset: SizePreset; label: string }[] = [
  { preset: 'card', label: '证件卡尺寸 85.6×54.0 mm' },
  { preset: 'passport', label: '护照 125×88 mm' },
  { preset: 'a5', label: 'A5 148×210 mm' },
  { preset: 'fit', label: '适合页面' },
  { preset: 'custom', label: '自定义尺寸' },
];

/** What the core takes for a custom size: each side 10 to 257 mm, the shorter at most 170 mm (A4 less margins). */
export const MIN_SIDE_MM = 10;
export const MAX_LONG_MM = 257;
export const MAX_SHORT_MM = 170;

/** The size a type prints at unless the person chooses another: its own, as the core would. */
export function defaultPreset(typeName: string): SizePreset {
  if (typeName.includes('身份证') || typeName.includes('社保卡')) return 'card';
  if (typeName.includes('护照')) return 'passport';
  return 'fit';
}

/** Why a custom size cannot be printed, or null when it can. */
export function customSizeProblem(widthMm: number, heightMm: number): string | null {
  if (!Number.isFinite(widthMm) || !Number.isFinite(heightMm)) return '请填写宽和高（毫米）';
  if (Math.min(widthMm, heightMm) < MIN_SIDE_MM) return `宽和高至少 ${MIN_SIDE_MM} mm`;
  if (Math.max(widthMm, heightMm) > MAX_LONG_MM || Math.min(widthMm, heightMm) > MAX_SHORT_MM) {
    return `超出 A4 纸的打印范围（最大 ${MAX_SHORT_MM}×${MAX_LONG_MM} mm）`;
  }
  return null;
}

/** The size as the core takes it. */
export function sizeRequest(preset: SizePreset, widthMm: number, heightMm: number): CopySize {
  return preset === 'custom'
    ? { preset, widthMm, heightMm }
    : { preset, widthMm: null, heightMm: null };
}

// The size last chosen for each certificate type, while the program runs.
const chosenByType = new Map<string, { preset: SizePreset; widthMm: number; heightMm: number }>();

export function rememberedSize(typeId: string, typeName: string) {
  return chosenByType.get(typeId) ?? { preset: defaultPreset(typeName), widthMm: 100, heightMm: 70 };
}

export function rememberSize(typeId: string, preset: SizePreset, widthMm: number, heightMm: number) {
  chosenByType.set(typeId, { preset, widthMm, heightMm });
}
