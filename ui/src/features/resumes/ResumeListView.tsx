import { Plus, ScrollText } from '../../lib/icons';
import { ViewHeading } from '../../components/ViewHeading';
import { resumeStore } from './resumeStore';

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
        <button type="button" className="btn-primary" onClick={onCreate}>
          <Plus size={14} />
          {' 创建简历'}
        </button>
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
