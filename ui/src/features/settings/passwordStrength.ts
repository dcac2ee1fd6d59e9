// A rough strength estimate for the backup and unlock passwords, shown while typing. Hand-written:
// the dictionary-based estimators weigh about a megabyte, too much for the embedded interface,
// and the core's only rule is the length (backups at least 10 characters, the unlock password 8).

export const MIN_PASSWORD_CHARS = 10;

export type Strength = { level: 0 | 1 | 2 | 3; label: '太短' | '弱' | '中' | '强' };

/** Characters as the person sees them (a Chinese character counts once). */
export function charCount(password: string): number {
  return [...password].length;
}

export function passwordStrength(password: string, minChars = MIN_PASSWORD_CHARS): Strength {
  const chars = [...password];
  if (chars.length < minChars) return { level: 0, label: '太短' };
  let pool = 0;
  if (/[a-z]/.test(password)) pool += 26;
  if (/[A-Z]/.test(password)) pool += 26;
  if (/[0-9]/.test(password)) pool += 10;
  if (/[^\w\s]/.test(password) || /[ _]/.test(password)) pool += 33;
  if (chars.some((c) => c.codePointAt(0)! > 0x7f)) pool += 2000;
  // Repeated characters and straight runs (abcd, 1234, 4321) add little: count each such
  // character as a quarter.
  let effective = 0;
  const seen = new Set<string>();
  chars.forEach((c, i) => {
    const step = i > 0 ? c.codePointAt(0)! - chars[i - 1].codePointAt(0)! : 99;
    const plain = seen.has(c) || Math.abs(step) === 1 || step === 0;
    effective += plain ? 0.25 : 1;
    seen.add(c);
  });
  const bits = effective * Math.log2(Math.max(pool, 2));
  if (bits < 45) return { level: 1, label: '弱' };
  if (bits < 70) return { level: 2, label: '中' };
  return { level: 3, label: '强' };
}
