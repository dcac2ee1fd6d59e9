import { useEffect, useState, type FormEvent } from 'react';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { ViewHeading } from '../../components/ViewHeading';
import { errorText } from '../../lib/invoke';
import { Lock } from '../../lib/icons';
import { authStore } from '../account/authStore';
import { maskPhone } from '../account/phone';
import { ERASE_CONFIRMATION, lockStore } from './lockStore';
import { NewPasswordFields, useNewPassword } from './NewPassword';
import { typedRecoveryKey } from './recoveryKey';

type Mode = 'password' | 'recovery' | 'forgot';

export const FORGOT_TEXT =
  '数据只能用解锁密码或恢复密钥打开，没有其中之一，任何人都无法打开或找回这些数据。' +
  '如果两者都已遗失，只能删除本机数据后重新开始（已导出的备份不受影响）。';

/** Seconds left before another password may be tried, counted down on the screen. */
function useRetryCountdown(): number {
  const lock = lockStore((s) => s.lock);
  const [left, setLeft] = useState(0);
  useEffect(() => setLeft(lock?.retryAfterSeconds ?? 0), [lock]);
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => setLeft(left - 1), 1000);
    return () => clearTimeout(timer);
  }, [left]);
  return left;
}

/** Shown instead of everything else while the vault is locked: at start-up and after locking. */
export function UnlockScreen() {
  const phone = authStore((s) => s.user?.phone);
  const [mode, setMode] = useState<Mode>('password');
  return (
    <main className="login-screen unlock-screen" data-testid="unlock-screen">
      <div className="login-card">
        <div className="login-brand">
          <div className="logo logo-large">
            <Lock size={28} />
          </div>
          <ViewHeading title="已锁定" className="login-name">
            Zennick 已锁定
          </ViewHeading>
          {phone && (
            <p className="login-tagline" data-testid="unlock-phone">
              账号 {maskPhone(phone)}
            </p>
          )}
        </div>
        {mode === 'password' && <PasswordForm onMode={setMode} />}
        {mode === 'recovery' && <RecoveryForm onBack={() => setMode('password')} />}
        {mode === 'forgot' && <ForgotPanel onBack={() => setMode('password')} />}
      </div>
    </main>
  );
}

function PasswordForm({ onMode }: { onMode(mode: Mode): void }) {
  const busy = lockStore((s) => s.busy);
  const keyringFailed = lockStore((s) => s.keyringFailed);
  const failed = lockStore((s) => s.lock?.failedAttempts ?? 0);
  const wait = useRetryCountdown();
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();
  // The password is what this screen is for: its input has the focus rather than the heading.
  useEffect(() => document.getElementById('unlock-password')?.focus(), []);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || wait > 0) return;
    if (password === '') {
      setError('请输入解锁密码');
      focusField('unlock-password');
      return;
    }
    try {
      await lockStore.getState().unlock(password);
    } catch (refusal) {
      // The typed password goes; the reason stays under the input.
      setPassword('');
      setError(errorText(refusal));
      focusField('unlock-password');
    }
  }

  return (
    <form className="login-form" onSubmit={(e) => void submit(e)} noValidate aria-label="解锁">
      {keyringFailed && <p className="unlock-note">无法通过本机钥匙环解锁，请输入解锁密码。</p>}
      <div>
        <label className="login-label" htmlFor="unlock-password">
          解锁密码
        </label>
        <input
          id="unlock-password"
          className="login-input"
          type="password"
          autoComplete="current-password"
          value={password}
          {...fieldProps('unlock-password', error, wait > 0 ? 'unlock-wait' : undefined)}
          onChange={(e) => {
            setPassword(e.target.value);
            setError(null);
          }}
        />
        <FieldError inputId="unlock-password" error={error} />
        {wait > 0 && (
          <p className="unlock-wait" id="unlock-wait" role="status" data-testid="unlock-wait">
            已连续输错 {failed} 次，请 {wait} 秒后再试
          </p>
        )}
      </div>
      <button type="submit" className="login-button" disabled={busy || wait > 0} aria-busy={busy}>
        {busy ? '正在解锁…' : '解锁'}
      </button>
      <div className="unlock-links">
        <button type="button" className="link-button" onClick={() => onMode('recovery')}>
          使用恢复密钥
        </button>
        <button type="button" className="link-button" onClick={() => onMode('forgot')}>
          忘记密码
        </button>
      </div>
    </form>
  );
}

function RecoveryForm({ onBack }: { onBack(): void }) {
  const busy = lockStore((s) => s.busy);
  const wait = useRetryCountdown();
  const [key, setKey] = useState('');
  const [keyError, setKeyError] = useState<string | null>(null);
  const next = useNewPassword();
  const focusField = useFocusAfterRender();

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (busy || wait > 0) return;
    if (key.trim() === '') {
      setKeyError('请输入恢复密钥');
      focusField('recovery-key');
      return;
    }
    const toFix = next.check('recovery-new');
    if (toFix) {
      focusField(toFix);
      return;
    }
    try {
      await lockStore.getState().unlockWithRecoveryKey(typedRecoveryKey(key), next.password);
    } catch (refusal) {
      setKeyError(errorText(refusal));
      focusField('recovery-key');
    }
  }

  return (
    <form className="login-form" onSubmit={(e) => void submit(e)} noValidate aria-label="使用恢复密钥">
      <p className="unlock-note">输入开启应用锁时保存的恢复密钥，并设置新的解锁密码。</p>
      <div>
        <label className="login-label" htmlFor="recovery-key">
          恢复密钥
        </label>
        <input
          id="recovery-key"
          className="login-input recovery-input"
          type="text"
          autoComplete="off"
          spellCheck={false}
          autoFocus
          placeholder="XXXX-XXXX-XXXX-…"
          value={key}
          {...fieldProps('recovery-key', keyError)}
          onChange={(e) => {
            setKey(e.target.value);
            setKeyError(null);
          }}
        />
        <FieldError inputId="recovery-key" error={keyError} />
        {wait > 0 && (
          <p className="unlock-wait" role="status">
            请 {wait} 秒后再试
          </p>
        )}
      </div>
      <div className="backup-form unlock-new-password">
        <NewPasswordFields id="recovery-new" state={next} label="新解锁密码" />
      </div>
      <button type="submit" className="login-button" disabled={busy || wait > 0} aria-busy={busy}>
        {busy ? '正在解锁…' : '解锁并设置新密码'}
      </button>
      <div className="unlock-links">
        <button type="button" className="link-button" onClick={onBack}>
          返回
        </button>
      </div>
    </form>
  );
}

function ForgotPanel({ onBack }: { onBack(): void }) {
  const busy = lockStore((s) => s.busy);
  const [typed, setTyped] = useState('');
  const confirmed = typed.trim() === ERASE_CONFIRMATION;
  return (
    <form
      className="login-form"
      aria-label="忘记密码"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        if (!confirmed || busy) return;
        void lockStore
          .getState()
          .eraseLocalData(ERASE_CONFIRMATION)
          .catch(() => undefined);
      }}
    >
      <p className="unlock-note" id="forgot-text">
        {FORGOT_TEXT}
      </p>
      <div>
        <label className="login-label" htmlFor="erase-confirm">
          如确定删除，请输入“{ERASE_CONFIRMATION}”
        </label>
        <input
          id="erase-confirm"
          className="login-input"
          type="text"
          autoComplete="off"
          aria-describedby="forgot-text"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
      </div>
      <button type="submit" className="btn-danger unlock-erase" disabled={!confirmed || busy} aria-busy={busy}>
        {busy ? '正在删除…' : ERASE_CONFIRMATION}
      </button>
      <div className="unlock-links">
        <button type="button" className="link-button" onClick={onBack}>
          返回
        </button>
      </div>
    </form>
  );
}
