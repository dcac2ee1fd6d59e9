import { useRef, useState } from 'react';
import { Plus, ScrollText, Upload } from '../../lib/icons';
import { ignoreFailure } from '../../lib/ignore';
import { CoreError } from '../../lib/invoke';
import { notifyFailure } from '../../lib/notices';
import { ViewHeading } from '../../components/ViewHeading';
import { fileBytes } from '../certs/recognition';
import { resumeStore } from './resumeStore';

/** The largest resume.json taken in: a résumé is a few kilobytes. */
export const MAX_JSON_BYTES = 1024 * 1024;

/**
 * 导入 JSON Resume: a resume.json chosen with the file chooser becomes a new résumé, which opens.
 * The file is read by the page, like pictures, and handed to the core as its bytes.
 */
function ImportButton() {
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);

  async function take(file: File) {
    // A file far larger than any résumé is not read at all.
    if (file.size > MAX_JSON_BYTES) {
      notifyFailure(new CoreError('too_large', '文件超过 1 MB，不是一份简历'), 'resume-import');
      return;
    }
    setBusy(true);
    try {
      await resumeStore.getState().importResume(await fileBytes(file));
    } finally {
      setBusy(false);
    }
  }

  return (
    <>
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => input.current?.click()}>
        <Upload size={14} />
        {' 导入 JSON Resume'}
      </button>
      <input
        ref={input}
        type="file"
        accept=".json,application/json"
        hidden
        data-testid="resume-json-input"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) ignoreFailure(take(file));
        }}
      />
    </>
  );
}

// Stored status words shown in Chinese; an unknown one shows as stored.
const STATUS_LABELS: Record<string, string> = { draft: '草稿', published: '已发布' };

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}

export function ResumeListView({ onCreate }: { onCreate: () => void }) {
  const resumes = resumeStore((s) => s.resumes);
  const selectResume = resumeStore((s) => s.selectResume);

  return (
    <div className="page">
      <div className="page-header">
        <ViewHeading title="简历管理" className="page-title">
          简历管理
        </ViewHeading>
        <div className="header-actions">
          <ImportButton />
          <button type="button" className="btn-primary" onClick={onCreate}>
            <Plus size={14} />
            {' 创建简历'}
          </button>
        </div>
      </div>
      {resumes.length === 0 ? (
        <div className="empty-state">
          <ScrollText size={40} />
          <p>暂无简历，点击"创建简历"开始</p>
        </div>
      ) : (
        <div className="card-grid">
          {resumes.map((resume) => (
            <div
              key={resume.id}
              className="card clickable"
              data-testid="resume-card"
              role="button"
              tabIndex={0}
              onClick={() => selectResume(resume)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  selectResume(resume);
                }
              }}
            >
              <div className="card-title">{resume.title}</div>
              <div className="card-line">{`${resume.blocks.length} 个内容块 · ${statusLabel(resume.status)}`}</div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
