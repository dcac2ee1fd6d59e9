import type { ResumeBlock, ResumeEntry, ResumeHeader } from '../../lib/types';

// Pure helpers of the résumé editor: entries, months, moving items in a list.

/** The sections every résumé starts with; any other section was added by the person. */
export const BUILT_IN_SECTIONS = new Set(['basic', 'education', 'work', 'project', 'skill', 'cert', 'eval']);

export function isAddedSection(block: ResumeBlock): boolean {
  return !BUILT_IN_SECTIONS.has(block.blockType);
}

export function emptyEntry(): ResumeEntry {
  return { id: '', start: '', end: '', current: false, organisation: '', role: '', location: '', bullets: [] };
}

export function emptyHeader(): ResumeHeader {
  return { name: '', targetRole: '', phone: '', email: '', city: '', links: [], hasPhoto: false };
}

/** `list` with the item at `from` moved to `to` (both clamped into the list). */
export function moved<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  if (from < 0 || from >= out.length) return out;
  const [item] = out.splice(from, 1);
  out.splice(Math.max(0, Math.min(to, out.length)), 0, item);
  return out;
}

/** How an entry is named in announcements and notices: its organisation, else its role. */
export function entryName(entry: ResumeEntry): string {
  return entry.organisation.trim() || entry.role.trim() || '未命名条目';
}

/** "2019.09 – 至今" as the entry's dates read; "" when it has none. */
export function entryDates(entry: ResumeEntry): string {
  const month = (m: string) => m.replace('-', '.');
  const end = entry.current ? '至今' : month(entry.end);
  if (!entry.start && !end) return '';
  return `${month(entry.start) || '…'} – ${end || '…'}`;
}

/** A "YYYY-MM" month split into its year and month texts ("" for either part unknown). */
export function monthParts(value: string): { year: string; month: string } {
  const m = /^(\d{4})-(\d{2})$/.exec(value);
  return m ? { year: m[1], month: m[2] } : { year: '', month: '' };
}

/** The stored form of a year and month chosen apart: both, or "" while either is missing. */
export function joinMonth(year: string, month: string): string {
  return year && month ? `${year}-${month}` : '';
}

/** Bullet points written one a line: leading bullet marks and blank lines dropped. */
export function bulletsFromText(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.replace(/^\s*[•·\-*]\s*/, '').trimEnd())
    .filter((line) => line.trim() !== '');
}

export function sameEntry(a: ResumeEntry, b: ResumeEntry): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export function sameHeader(a: ResumeHeader, b: ResumeHeader): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
