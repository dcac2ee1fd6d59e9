import { useEffect, useId, useRef, useState } from 'react';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { errorText } from '../../lib/invoke';
import { Lock } from '../../lib/icons';
import { AUTO_LOCK_CHOICES, lockStore } from './lockStore';
import { NewPasswordFields, useNewPassword } from './NewPassword';
import { recoveryKeyGroups } from './recoveryKey';

type Panel = 'none' | 'enable' | 'change' | 'disable';

/** What stays readable in the data folder while the lock is on, in one sentence. */
export const READABLE_WHILE_LOCKED =
  '开启后，证件的全部字段、备注、图片和识别文字都只以加密形式保存；证件名称和证件类型、简历文字以及设置仍可在未解锁时读取。';

export const KEYRING_UNAVAILABLE = '本机没有可用的钥匙环服务（Secret Service），无法在本机记住。';

/** Settings → "应用锁": turning the lock on and off, its password, auto-lock and the keyring. */
export function AppLockSection() {
  const lock = lockStore((s) => s.lock);
  const [panel, setPanel] = useState<Panel>('none');
  // The recovery key just made: shown once, until the person confirms it is kept.
  const [recoveryKey, setRecoveryKey] = useState<string | null>(null);
  const opener = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    void lockStore.getState().refresh();
  }, []);

  if (!lock) return null;
  const toggle = (p: Panel) => setPanel((current) => (current === p ? 'none' : p));
  const close = () => {
    setPanel('none');
    opener.current?.focus();
  };

  return (
    <section className="settings-card" aria-labelledby="app-lock-heading" data-testid="app-lock-section">
      <h2 className="settings-heading" id="app-lock-heading">
        <Lock size={16} />
        {' 应用锁'}
      </h2>
      <p className="backup-note">{READABLE_WHILE_LOCKED}</p>
      {recoveryKey ? (
        <RecoveryKeyPanel
          recoveryKey={recoveryKey}
          onDone={() => {
            setRecoveryKey(null);
            setPanel('none');
          }}
        />
      ) : !lock.enabled ? (
        <>
          <div className="backup-actions">
            <span className="lock-state">未开启</span>
            <button
              ref={opener}
              type="button"
              className="btn-secondary"
              aria-expanded={panel === 'enable'}
              onClick={() => toggle('enable')}
            >
              开启应用锁
            </button>
          </div>
          {panel === 'enable' && <EnableForm onEnabled={setRecoveryKey} />}
        </>
      ) : (
        <>
          <div className="backup-actions">
            <span className="lock-state lock-on">已开启</span>
            <button
              type="button"
              className="btn-secondary"
              aria-expanded={panel === 'change'}
              onClick={() => toggle('change')}
            >
              修改解锁密码
            </button>
            <button
              type="button"
              className="btn-secondary"
              aria-expanded={panel === 'disable'}
              onClick={() => toggle('disable')}
            >
              关闭应用锁
            </button>
          </div>
          {panel === 'change' && <ChangeForm onDone={close} />}
          {panel === 'disable' && <DisableForm onDone={close} />}
          <AutoLockRow minutes={lock.autoLockMinutes} />
          <KeyringRow keyring={lock.keyring} />
        </>
      )}
    </section>
  );
}

function EnableForm({ onEnabled }: { onEnabled(recoveryKey: string): void }) {
  const busy = lockStore((s) => s.busy);
  const next = useNewPassword();
  const focusField = useFocusAfterRender();
  const submit = async () => {
    if (busy) return;
    const toFix = next.check('lock-new');
    if (toFix) {
      focusField(toFix);
      return;
    }
    try {
      const key = await lockStore.getState().enable(next.password);
      next.clear();
      onEnabled(key);
    } catch {
      // The notice says what went wrong; the form stays as it was.
    }
  };
  return (
    <form
      className="backup-form"
      aria-label="开启应用锁"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <p className="backup-note">
        每次打开 Zennick 或自动锁定后都需要输入解锁密码。开启后会给你一个恢复密钥，忘记密码时只能用它打开数据。
      </p>
      <NewPasswordFields id="lock-new" state={next} autoFocus />
      <button type="submit" className="btn-primary" disabled={busy} aria-busy={busy}>
        {busy ? '正在开启…' : '开启应用锁'}
      </button>
    </form>
  );
}

/** The recovery key, shown once: saved to the desktop or written down, then confirmed. */
export function RecoveryKeyPanel({ recoveryKey, onDone }: { recoveryKey: string; onDone(): void }) {
  const [kept, setKept] = useState(false);
  const [saving, setSaving] = useState(false);
  const heading = useId();
  const groups = recoveryKeyGroups(recoveryKey);
  const save = async () => {
    setSaving(true);
    try {
      await lockStore.getState().saveRecoveryKey(recoveryKey);
    } catch {
      // The notice says what went wrong.
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="backup-form recovery-panel" role="group" aria-labelledby={heading}>
      <h3 className="recovery-title" id={heading}>
        应用锁已开启。请保存恢复密钥
      </h3>
      <p className="backup-warning">
        恢复密钥只显示这一次。忘记解锁密码时，只有它能打开你的数据；两者都遗失，数据将无法恢复。
      </p>
      <p className="recovery-key" data-testid="recovery-key" aria-label={`恢复密钥 ${groups.join(' ')}`}>
        {groups.map((g, i) => (
          <span key={i} className="recovery-group">
            {g}
          </span>
        ))}
      </p>
      <div className="backup-actions">
        <button type="button" className="btn-secondary" disabled={saving} onClick={() => void save()}>
          保存恢复密钥
        </button>
        <span className="backup-note">保存为桌面上的文本文件</span>
      </div>
      <label className="recovery-confirm">
        <input type="checkbox" checked={kept} onChange={(e) => setKept(e.target.checked)} />
        我已妥善保存
      </label>
      <button type="button" className="btn-primary" disabled={!kept} onClick={onDone}>
        完成
      </button>
    </div>
  );
}

function ChangeForm({ onDone }: { onDone(): void }) {
  const busy = lockStore((s) => s.busy);
  const [old, setOld] = useState('');
  const [oldError, setOldError] = useState<string | null>(null);
  const next = useNewPassword();
  const focusField = useFocusAfterRender();
  const submit = async () => {
    if (busy) return;
    if (old === '') {
      setOldError('请输入当前解锁密码');
      focusField('lock-old');
      return;
    }
    const toFix = next.check('lock-change');
    if (toFix) {
      focusField(toFix);
      return;
    }
    try {
      await lockStore.getState().changePassword(old, next.password);
      setOld('');
      next.clear();
      onDone();
    } catch (error) {
      setOldError(errorText(error));
      focusField('lock-old');
    }
  };
  return (
    <form
      className="backup-form"
      aria-label="修改解锁密码"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div className="backup-label">
        <label htmlFor="lock-old">当前解锁密码</label>
        <input
          id="lock-old"
          type="password"
          className="backup-input"
          autoComplete="current-password"
          autoFocus
          value={old}
          {...fieldProps('lock-old', oldError)}
          onChange={(e) => {
            setOld(e.target.value);
            setOldError(null);
          }}
        />
      </div>
      <FieldError inputId="lock-old" error={oldError} />
      <NewPasswordFields id="lock-change" state={next} label="新解锁密码" />
      <button type="submit" className="btn-primary" disabled={busy} aria-busy={busy}>
        {busy ? '正在修改…' : '修改解锁密码'}
      </button>
    </form>
  );
}

function DisableForm({ onDone }: { onDone(): void }) {
  const busy = lockStore((s) => s.busy);
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();
  const submit = async () => {
    if (busy) return;
    if (password === '') {
      setError('请输入解锁密码');
      focusField('lock-off');
      return;
    }
    try {
      await lockStore.getState().disable(password);
      setPassword('');
      onDone();
    } catch (e) {
      setError(errorText(e));
      focusField('lock-off');
    }
  };
  return (
    <form
      className="backup-form"
      aria-label="关闭应用锁"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <p className="backup-note">关闭后，数据恢复为不需要解锁密码即可打开，恢复密钥也随之失效。</p>
      <div className="backup-label">
        <label htmlFor="lock-off">解锁密码</label>
        <input
          id="lock-off"
          type="password"
          className="backup-input"
          autoComplete="current-password"
          autoFocus
          value={password}
          {...fieldProps('lock-off', error)}
          onChange={(e) => {
            setPassword(e.target.value);
            setError(null);
          }}
        />
      </div>
      <FieldError inputId="lock-off" error={error} />
      <button type="submit" className="btn-danger" disabled={busy} aria-busy={busy}>
        {busy ? '正在关闭…' : '关闭应用锁'}
      </button>
    </form>
  );
}

function AutoLockRow({ minutes }: { minutes: number }) {
  return (
    <div className="lock-row">
      <label htmlFor="auto-lock" className="account-label">
        自动锁定
      </label>
      <select
        id="auto-lock"
        className="filter-select"
        value={String(minutes)}
        aria-describedby="auto-lock-note"
        onChange={(e) => void lockStore.getState().setAutoLock(Number(e.target.value)).catch(() => undefined)}
      >
        {AUTO_LOCK_CHOICES.map((c) => (
          <option key={c.minutes} value={String(c.minutes)}>
            {c.label}
          </option>
        ))}
      </select>
      <p className="backup-note lock-row-note" id="auto-lock-note">
        无操作达到所选时间、屏幕锁定或电脑休眠时自动锁定；也可按 Ctrl+L 或点侧边栏的“锁定”。
      </p>
    </div>
  );
}

function KeyringRow({ keyring }: { keyring: string }) {
  const unavailable = keyring === 'unavailable';
  const on = keyring === 'on';
  return (
    <div className="lock-row">
      <span className="account-label" id="keyring-label">
        在本机记住
      </span>
      <button
        type="button"
        role="switch"
        className={on ? 'lock-switch on' : 'lock-switch'}
        aria-checked={on}
        aria-labelledby="keyring-label"
        aria-describedby="keyring-note"
        disabled={unavailable}
        onClick={() => void lockStore.getState().setKeyring(!on).catch(() => undefined)}
      >
        <span className="lock-switch-knob" />
      </button>
      <p className="backup-note lock-row-note" id="keyring-note">
        {unavailable
          ? KEYRING_UNAVAILABLE
          : '把解锁用的密钥保存在系统钥匙环中：在这台电脑上无需输入密码即可解锁，复制走的数据文件夹仍然打不开。'}
      </p>
    </div>
  );
}
