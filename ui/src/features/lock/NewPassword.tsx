import { useState } from 'react';
import { FieldError, fieldProps } from '../../components/FieldError';
import { charCount, passwordStrength } from '../settings/passwordStrength';

/** The core's rule for the unlock password. */
export const LOCK_MIN_CHARS = 8;
export const LOCK_TOO_SHORT = `解锁密码至少 ${LOCK_MIN_CHARS} 个字符`;
export const LOCK_MISMATCH = '两次输入的密码不一致';

export interface NewPassword {
  password: string;
  again: string;
  setPassword(text: string): void;
  setAgain(text: string): void;
  /**
   * Marks the fields checked (errors show from now on). Null when the password may be used;
   * otherwise the id of the input to fix first, for fields drawn by NewPasswordFields with `id`.
   */
  check(id: string): string | null;
  shortError: string | null;
  mismatchError: string | null;
  clear(): void;
}

/** A new unlock password typed twice. Errors show once submitted, and go as the inputs are fixed. */
export function useNewPassword(): NewPassword {
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  const [submitted, setSubmitted] = useState(false);
  const longEnough = charCount(password) >= LOCK_MIN_CHARS;
  const matches = password === again;
  return {
    password,
    again,
    setPassword,
    setAgain,
    check(id) {
      setSubmitted(true);
      if (!longEnough) return id;
      return matches ? null : `${id}-again`;
    },
    shortError: submitted && !longEnough ? LOCK_TOO_SHORT : null,
    mismatchError:
      !matches && (submitted || (again !== '' && charCount(again) >= charCount(password))) ? LOCK_MISMATCH : null,
    clear() {
      setPassword('');
      setAgain('');
      setSubmitted(false);
    },
  };
}

/** The two inputs of a new unlock password with its strength; `id` prefixes the inputs' ids. */
export function NewPasswordFields({
  id,
  state,
  label = '解锁密码',
  autoFocus = false,
}: {
  id: string;
  state: NewPassword;
  label?: string;
  autoFocus?: boolean;
}) {
  const strength = passwordStrength(state.password, LOCK_MIN_CHARS);
  const strengthId = `${id}-strength`;
  return (
    <>
      <div className="backup-label">
        <label htmlFor={id}>{label}</label>
        <input
          id={id}
          type="password"
          className="backup-input"
          autoComplete="new-password"
          autoFocus={autoFocus}
          value={state.password}
          {...fieldProps(id, state.shortError, strengthId)}
          onChange={(e) => state.setPassword(e.target.value)}
        />
      </div>
      <p id={strengthId} className={`backup-strength level-${strength.level}`} data-testid={strengthId}>
        密码强度：{strength.label}
        {charCount(state.password) < LOCK_MIN_CHARS && `（至少 ${LOCK_MIN_CHARS} 个字符）`}
      </p>
      <FieldError inputId={id} error={state.shortError} />
      <div className="backup-label">
        <label htmlFor={`${id}-again`}>再次输入{label}</label>
        <input
          id={`${id}-again`}
          type="password"
          className="backup-input"
          autoComplete="new-password"
          value={state.again}
          {...fieldProps(`${id}-again`, state.mismatchError)}
          onChange={(e) => state.setAgain(e.target.value)}
        />
      </div>
      <FieldError inputId={`${id}-again`} error={state.mismatchError} />
    </>
  );
}
