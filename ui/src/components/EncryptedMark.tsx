import { Lock } from '../lib/icons';

/** The mark beside an encrypted field: a line icon in the theme's accent, read out as text. */
export function EncryptedMark() {
  return (
    <span className="lock-mark" title="加密存储">
      <Lock size={12} aria-hidden="true" />
      <span className="visually-hidden">（加密存储）</span>
    </span>
  );
}
