/**
 * The recovery key in groups for reading and copying by hand: the core's own grouping when it
 * has one (groups joined by "-"), otherwise groups of four characters.
 */
export function recoveryKeyGroups(key: string): string[] {
  const text = key.trim();
  if (text.includes('-')) return text.split('-').filter((g) => g !== '');
  return text.match(/.{1,4}/gu) ?? [];
}

/** The key as a person typed it: spaces and line breaks between groups do not count. */
export function typedRecoveryKey(text: string): string {
  return text.trim().replace(/\s+/g, '-');
}
