import type {
  CertFieldDef,
  CharSpan,
  FieldMatch,
  FieldMatchResult,
  LineSpan,
  OcrResult,
  PixelBox,
} from '../../lib/types';
import { shapeValue, type DateForm } from './fieldForms';

/** What recognition proposed for the dialog's fields. */
export interface Proposals {
  /** Field ids whose (empty) input was filled with a proposal not yet checked by the person. */
  marked: Record<string, true>;
  /** Proposals for fields the person had already filled: offered beside the input, not applied. */
  offered: Record<string, string>;
  /** Recognised texts a select field has no option for: shown, never chosen for the person. */
  unfit: Record<string, string>;
  /** Where on the photo each proposal was read, by field id; kept after it is settled. */
  boxes: Record<string, PixelBox>;
  /**
   * The characters of a filled-in or offered proposal the recogniser was unsure of, by field id,
   * counted in the proposal as shown; only fields with at least one.
   */
  uncertain: Record<string, CharSpan[]>;
}

export const noProposals: Proposals = { marked: {}, offered: {}, unfit: {}, boxes: {}, uncertain: {} };

/**
 * The characters of each recognised line the recogniser was unsure of, to send with the text
 * for matching; undefined when it said nothing about any line.
 */
export function uncertainLines(ocr: OcrResult): LineSpan[] | undefined {
  if (!ocr.blocks.some((b) => Array.isArray(b.uncertain))) return undefined;
  return ocr.blocks.flatMap((b, line) => (b.uncertain ?? []).map((s) => ({ line, start: s.start, length: s.length })));
}

const isDigit = (c: string) => c >= '0' && c <= '9';

/** The runs of digits of a text as [first index, end index) in its characters. */
function numberRuns(chars: string[]): [number, number][] {
  const runs: [number, number][] = [];
  chars.forEach((c, i) => {
    if (!isDigit(c)) return;
    const last = runs[runs.length - 1];
    if (last && last[1] === i) last[1] = i + 1;
    else runs.push([i, i + 1]);
  });
  return runs;
}

/**
 * The unsure characters of a recognised value in the value as the field shows it. Unchanged, the
 * runs stay. A reformatted date ("1990年3月7日" shown as 1990-03-07) keeps its numbers in order:
 * an unsure digit marks the digit at the same place from the right of the same number. Any
 * other reshaping marks the whole value.
 */
export function uncertainInShown(matched: string, shown: string, spans: CharSpan[] | null | undefined): CharSpan[] {
  const from = Array.from(matched);
  const to = Array.from(shown);
  const clipped = (spans ?? [])
    .map((s) => ({ start: Math.max(0, s.start), end: Math.min(from.length, s.start + s.length) }))
    .filter((s) => s.end > s.start);
  if (clipped.length === 0 || to.length === 0) return [];
  if (matched === shown) return clipped.map((s) => ({ start: s.start, length: s.end - s.start }));
  const whole = [{ start: 0, length: to.length }];
  const fromRuns = numberRuns(from);
  const toRuns = numberRuns(to);
  const value = (chars: string[], [a, b]: [number, number]) => Number(chars.slice(a, b).join(''));
  if (
    fromRuns.length === 0 ||
    fromRuns.length !== toRuns.length ||
    fromRuns.some((r, k) => value(from, r) !== value(to, toRuns[k]))
  ) {
    return whole;
  }
  const marked = new Set<number>();
  for (const s of clipped) {
    for (let i = s.start; i < s.end; i++) {
      const k = fromRuns.findIndex(([a, b]) => i >= a && i < b);
      if (k < 0) return whole; // an unsure character that is not a digit of a number
      const fromRight = fromRuns[k][1] - i;
      const at = toRuns[k][1] - fromRight;
      if (at < toRuns[k][0]) return whole;
      marked.add(at);
    }
  }
  const out: CharSpan[] = [];
  for (const i of [...marked].sort((x, y) => x - y)) {
    const last = out[out.length - 1];
    if (last && last.start + last.length === i) last.length += 1;
    else out.push({ start: i, length: 1 });
  }
  return out;
}

/** How many characters the runs cover. */
export function uncertainCount(spans: CharSpan[]): number {
  return spans.reduce((n, s) => n + s.length, 0);
}

/**
 * Each match with the box of the line it was read from (the recognition block of the same
 * index), so the photo can show where a proposal came from.
 */
export function withBoxes(result: FieldMatchResult, ocr: OcrResult): FieldMatchResult {
  const boxOf = (line: number | undefined) => {
    if (line === undefined || !Number.isInteger(line) || line < 0 || line >= ocr.blocks.length) return null;
    return ocr.blocks[line].box ?? null;
  };
  return { ...result, matches: result.matches.map((m) => ({ ...m, box: boxOf(m.line) })) };
}

/**
 * Applies recognised matches to the dialog's values, each first put in its field's form (a
 * select field's option, a date in the field's `dateForms` form, else YYYY-MM-DD): a match
 * fills a field that is still empty and marks it; a field that already holds something else
 * keeps it and gets the match offered; a text no option fits is only shown. Matches for fields
 * the type does not have are ignored; for one field only the first counts.
 */
export function applyMatches(
  fields: CertFieldDef[],
  values: Record<string, string>,
  matches: FieldMatch[],
  dateForms: Record<string, DateForm> = {},
): { values: Record<string, string>; proposals: Proposals } {
  const next = { ...values };
  const marked: Record<string, true> = {};
  const offered: Record<string, string> = {};
  const unfit: Record<string, string> = {};
  const boxes: Record<string, PixelBox> = {};
  const uncertain: Record<string, CharSpan[]> = {};
  const seen = new Set<string>();
  for (const match of matches) {
    const def = fields.find((f) => f.id === match.fieldId);
    if (seen.has(match.fieldId) || !def) continue;
    seen.add(match.fieldId);
    if (match.box) boxes[match.fieldId] = match.box;
    const form = Object.hasOwn(dateForms, def.id) ? dateForms[def.id] : 'iso';
    const shaped = shapeValue(def, match.matchedText, form);
    const current = Object.hasOwn(next, match.fieldId) ? next[match.fieldId] : '';
    const unsure = uncertainInShown(match.matchedText, shaped.text, match.uncertain);
    if (!shaped.fits) {
      unfit[match.fieldId] = shaped.text;
    } else if (current.trim() === '') {
      next[match.fieldId] = shaped.text;
      marked[match.fieldId] = true;
      if (unsure.length > 0) uncertain[match.fieldId] = unsure;
    } else if (current !== shaped.text) {
      offered[match.fieldId] = shaped.text;
      if (unsure.length > 0) uncertain[match.fieldId] = unsure;
    }
  }
  return { values: next, proposals: { marked, offered, unfit, boxes, uncertain } };
}

/** Proposals after the person edited or accepted one field: its mark and offer are gone. */
export function settle(proposals: Proposals, fieldId: string): Proposals {
  if (
    !proposals.marked[fieldId] &&
    !Object.hasOwn(proposals.offered, fieldId) &&
    !Object.hasOwn(proposals.unfit, fieldId)
  ) {
    return proposals;
  }
  const marked = { ...proposals.marked };
  const offered = { ...proposals.offered };
  const unfit = { ...proposals.unfit };
  const uncertain = { ...proposals.uncertain };
  delete marked[fieldId];
  delete offered[fieldId];
  delete unfit[fieldId];
  delete uncertain[fieldId];
  return { marked, offered, unfit, boxes: proposals.boxes, uncertain };
}

/** Proposals after "全部确认": every filled-in proposal accepted; offers stay. */
export function settleAll(proposals: Proposals): Proposals {
  const uncertain: Record<string, CharSpan[]> = {};
  for (const id of Object.keys(proposals.offered)) {
    if (Object.hasOwn(proposals.uncertain, id)) uncertain[id] = proposals.uncertain[id];
  }
  return { ...proposals, marked: {}, uncertain };
}

/**
 * The type the recognised text fits better than the current one: the one with the most matched
 * fields, when that is more than the current type's. Ties keep the current type.
 */
export function betterType<T extends { typeId: string; matched: number }>(
  currentTypeId: string,
  counts: T[],
): T | null {
  const current = counts.find((c) => c.typeId === currentTypeId)?.matched ?? 0;
  let best: T | null = null;
  for (const c of counts) {
    if (c.typeId === currentTypeId || c.matched <= current) continue;
    if (!best || c.matched > best.matched) best = c;
  }
  return best;
}

/**
 * A value spaced for reading against the photo: an 18-character ID number as 6-8-4
 * (110101 19900307 1234); anything else as printed.
 */
export function groupedForReading(text: string): string {
  const t = text.trim();
  if (/^\d{17}[\dXx]$/.test(t)) return `${t.slice(0, 6)} ${t.slice(6, 14)} ${t.slice(14)}`;
  return t;
}

/** The largest picture the core accepts. */
export const MAX_IMAGE_BYTES = 20 * 1024 * 1024;
/** What the file chooser offers. */
export const IMAGE_TYPES = 'image/png,image/jpeg,image/webp';

/** The first picture among dropped or pasted items, or null. */
export function firstImageFile(files: FileList | File[] | null | undefined): File | null {
  for (const file of Array.from(files ?? [])) {
    if (file.type.startsWith('image/')) return file;
  }
  return null;
}

/** A file's bytes as the command bridge carries them: an array of numbers 0–255. */
export async function fileBytes(file: Blob): Promise<number[]> {
  return Array.from(new Uint8Array(await file.arrayBuffer()));
}
