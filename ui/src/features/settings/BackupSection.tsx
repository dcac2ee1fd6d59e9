import { useRef, useState, type RefObject } from 'react';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { errorText } from '../../lib/invoke';
import { HardDrive } from '../../lib/icons';
import {
  backupStore,
  countsText,
  type BackupSummary,
  type ImportMode,
  type RecordCounts,
} from './backupStore';
import { charCount, MIN_PASSWORD_CHARS, passwordStrength } from './passwordStrength';

type Panel = 'none' | 'export' | 'import';

/** Settings → "数据备份": export an encrypted backup, or restore one by merging or replacing. */
export function BackupSection() {
  const [panel, setPanel] = useState<Panel>('none');
  const exportButton = useRef<HTMLButtonElement>(null);
  const importButton = useRef<HTMLButtonElement>(null);
  const toggle = (p: Panel) => {
    backupStore.getState().reset();
    setPanel((current) => (current === p ? 'none' : p));
  };
  // A form that closes after its work hands the focus back to the button that opened it.
  const done = (opener: RefObject<HTMLButtonElement | null>) => () => {
    setPanel('none');
    opener.current?.focus();
  };
  return (
    <section className="settings-card" data-testid="backup-section">
      <h2 className="settings-heading">
        <HardDrive size={16} />
        {' 数据备份'}
      </h2>
      <p className="backup-note">
        备份文件用你设置的密码加密，包含全部证件、图片、简历和设置，不含登录信息。忘记密码将无法恢复。
      </p>
      <div className="backup-actions">
        <button
          ref={exportButton}
          type="button"
          className="btn-secondary"
          aria-expanded={panel === 'export'}
          onClick={() => toggle('export')}
        >
          导出备份
        </button>
        <button
          ref={importButton}
          type="button"
          className="btn-secondary"
          aria-expanded={panel === 'import'}
          onClick={() => toggle('import')}
        >
          导入备份
        </button>
      </div>
      {panel === 'export' && <ExportForm onDone={done(exportButton)} />}
      {panel === 'import' && <ImportForm onDone={done(importButton)} />}
    </section>
  );
}

export const PASSWORD_MISMATCH = '两次输入的密码不一致';
export const PASSWORD_TOO_SHORT = `密码至少 ${MIN_PASSWORD_CHARS} 个字符`;

function ExportForm({ onDone }: { onDone: () => void }) {
  const busy = backupStore((s) => s.busy);
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  // Errors appear once the person submits (the mismatch also as soon as the second input is
  // as long as the first) and go away as the inputs are corrected.
  const [submitted, setSubmitted] = useState(false);
  const focusField = useFocusAfterRender();
  const strength = passwordStrength(password);
  const longEnough = charCount(password) >= MIN_PASSWORD_CHARS;
  const matches = password === again;
  const shortError = submitted && !longEnough ? PASSWORD_TOO_SHORT : null;
  const mismatchError =
    !matches && (submitted || (again !== '' && charCount(again) >= charCount(password)))
      ? PASSWORD_MISMATCH
      : null;

  const submit = async () => {
    if (busy) return;
    setSubmitted(true);
    if (!longEnough || !matches) {
      focusField(!longEnough ? 'backup-password' : 'backup-password-again');
      return;
    }
    try {
      await backupStore.getState().exportBackup(password);
      setPassword('');
      setAgain('');
      onDone();
    } catch {
      // The notice says what went wrong; the form stays as it was.
    }
  };

  return (
    <form
      className="backup-form"
      aria-label="导出备份"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div className="backup-label">
        <label htmlFor="backup-password">备份密码</label>
        <input
          id="backup-password"
          type="password"
          className="backup-input"
          autoComplete="new-password"
          value={password}
          {...fieldProps('backup-password', shortError, 'password-strength')}
          onChange={(e) => setPassword(e.target.value)}
        />
      </div>
      <p
        id="password-strength"
        className={`backup-strength level-${strength.level}`}
        data-testid="password-strength"
      >
        密码强度：{strength.label}
        {!longEnough && `（至少 ${MIN_PASSWORD_CHARS} 个字符）`}
      </p>
      <FieldError inputId="backup-password" error={shortError} />
      <div className="backup-label">
        <label htmlFor="backup-password-again">再次输入密码</label>
        <input
          id="backup-password-again"
          type="password"
          className="backup-input"
          autoComplete="new-password"
          value={again}
          {...fieldProps('backup-password-again', mismatchError)}
          onChange={(e) => setAgain(e.target.value)}
        />
        <FieldError inputId="backup-password-again" error={mismatchError} />
      </div>
      <button type="submit" className="btn-primary" disabled={busy} aria-busy={busy}>
        {busy ? '正在导出…' : '导出到桌面'}
      </button>
    </form>
  );
}

function hasAny(c: RecordCounts): boolean {
  return c.types + c.certs + c.images + c.resumes > 0;
}

function SummaryView({ summary }: { summary: BackupSummary }) {
  return (
    <div className="backup-summary" data-testid="backup-summary">
      <p>备份时间：{summary.createdAt}</p>
      <p>包含：{countsText(summary.contents)}</p>
      {summary.deletedCerts > 0 && <p>（其中已删除的证件 {summary.deletedCerts} 份）</p>}
      {summary.unreadableValues > 0 && (
        <p className="backup-warning">
          有 {summary.unreadableValues} 个加密字段在备份时已无法读取，将按原样恢复。
        </p>
      )}
      {summary.unreadableImages > 0 && (
        <p className="backup-warning">
          有 {summary.unreadableImages} 张图片在备份时已无法打开，未包含在备份中。
        </p>
      )}
    </div>
  );
}

function ImportForm({ onDone }: { onDone: () => void }) {
  const busy = backupStore((s) => s.busy);
  const chosenPath = backupStore((s) => s.chosenPath);
  const summary = backupStore((s) => s.summary);
  const [password, setPassword] = useState('');
  const [passwordError, setPasswordError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const focusField = useFocusAfterRender();

  const choose = async () => {
    try {
      if (await backupStore.getState().chooseFile()) setConfirming(false);
    } catch {
      // Reported by the store.
    }
  };
  const inspect = async () => {
    try {
      await backupStore.getState().inspect(password);
    } catch (error) {
      // Reported by the store and told at the password, which stays for another try.
      setPasswordError(errorText(error));
      focusField('backup-import-password');
    }
  };
  const restore = async (mode: ImportMode) => {
    try {
      await backupStore.getState().importBackup(password, mode);
      setPassword('');
      onDone();
    } catch {
      setConfirming(false);
    }
  };

  return (
    <div className="backup-form" role="group" aria-label="导入备份">
      <div className="backup-file-row">
        <button type="button" className="btn-secondary" onClick={() => void choose()}>
          选择备份文件
        </button>
        <span className="backup-file" data-testid="backup-file">
          {chosenPath ? chosenPath.slice(chosenPath.lastIndexOf('/') + 1) : '未选择文件'}
        </span>
      </div>
      {chosenPath && !summary && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void inspect();
          }}
        >
          <div className="backup-label">
            <label htmlFor="backup-import-password">备份密码</label>
            <input
              id="backup-import-password"
              type="password"
              className="backup-input"
              autoComplete="current-password"
              value={password}
              {...fieldProps('backup-import-password', passwordError)}
              onChange={(e) => {
                setPassword(e.target.value);
                setPasswordError(null);
              }}
            />
            <FieldError inputId="backup-import-password" error={passwordError} />
          </div>
          <button type="submit" className="btn-primary" disabled={busy || password === ''}>
            {busy ? '正在读取…' : '读取备份'}
          </button>
        </form>
      )}
      {summary && (
        <>
          <SummaryView summary={summary} />
          {!confirming ? (
            <div className="backup-actions">
              <button
                type="button"
                className="btn-primary"
                disabled={busy}
                onClick={() => void restore('merge')}
              >
                合并
              </button>
              <button
                type="button"
                className="btn-danger"
                disabled={busy}
                onClick={() => setConfirming(true)}
              >
                替换
              </button>
              <p className="backup-note">合并：只添加本机没有的记录，保留本机的修改。替换：以备份为准。</p>
            </div>
          ) : (
            <div className="backup-confirm" role="alertdialog" aria-label="确认替换">
              <p>
                替换会删除本机现有的全部数据（{countsText(summary.local)}），再写入备份中的数据。
              </p>
              {hasAny(summary.localOnly) ? (
                <p className="backup-warning" data-testid="replace-loss">
                  其中{countsText(summary.localOnly)}不在备份中，替换后将永久丢失。
                </p>
              ) : (
                <p data-testid="replace-loss">本机的记录在备份中都有，但备份之后在本机所做的修改会丢失。</p>
              )}
              <div className="backup-actions">
                <button
                  type="button"
                  className="btn-danger"
                  disabled={busy}
                  onClick={() => void restore('replace')}
                >
                  确定替换
                </button>
                <button type="button" className="btn-secondary" onClick={() => setConfirming(false)}>
                  取消
                </button>
              </div>
            </div>
          )}
        </>
      )}
    </div>
  );
}
