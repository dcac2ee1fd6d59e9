import { useState } from 'react';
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
  const toggle = (p: Panel) => {
    backupStore.getState().reset();
    setPanel((current) => (current === p ? 'none' : p));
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
        <button type="button" className="btn-secondary" onClick={() => toggle('export')}>
          导出备份
        </button>
        <button type="button" className="btn-secondary" onClick={() => toggle('import')}>
          导入备份
        </button>
      </div>
      {panel === 'export' && <ExportForm onDone={() => setPanel('none')} />}
      {panel === 'import' && <ImportForm onDone={() => setPanel('none')} />}
    </section>
  );
}

function ExportForm({ onDone }: { onDone: () => void }) {
  const busy = backupStore((s) => s.busy);
  const [password, setPassword] = useState('');
  const [again, setAgain] = useState('');
  const strength = passwordStrength(password);
  const longEnough = charCount(password) >= MIN_PASSWORD_CHARS;
  const matches = password === again;
  const canExport = longEnough && matches && !busy;

  const submit = async () => {
    if (!canExport) return;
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
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <label className="backup-label">
        备份密码
        <input
          type="password"
          className="backup-input"
          autoComplete="new-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      <p className={`backup-strength level-${strength.level}`} data-testid="password-strength">
        密码强度：{strength.label}
        {!longEnough && `（至少 ${MIN_PASSWORD_CHARS} 个字符）`}
      </p>
      <label className="backup-label">
        再次输入密码
        <input
          type="password"
          className="backup-input"
          autoComplete="new-password"
          value={again}
          onChange={(e) => setAgain(e.target.value)}
        />
      </label>
      {again !== '' && !matches && <p className="backup-warning">两次输入的密码不一致</p>}
      <button type="submit" className="btn-primary" disabled={!canExport}>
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
  const [confirming, setConfirming] = useState(false);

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
    } catch {
      // Reported by the store; the password stays for another try.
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
          <label className="backup-label">
            备份密码
            <input
              type="password"
              className="backup-input"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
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
