import { FileDown } from '../../lib/icons';
import { invokeCommand } from '../../lib/invoke';
import type { Resume } from '../../lib/types';
import { resumeStore } from './resumeStore';

/** Has the core write the résumé as a document on the desktop; the path is not shown. */
export async function exportResume(resumeId: string): Promise<void> {
  try {
    await invokeCommand<string>('export_resume_pdf', { resumeId, htmlContent: '' });
  } catch (error) {
    console.error('PDF export failed:', error);
  }
}

export function ResumeDetailView({ resume }: { resume: Resume }) {
  return (
    <div className="page">
      <button
        type="button"
        className="back-link"
        onClick={() => resumeStore.getState().selectResume(null)}
      >
        ← 返回列表
      </button>
      <div className="card detail-card">
        <div className="detail-header">
          <h1 className="resume-title">{resume.title}</h1>
          <button
            type="button"
            className="btn-primary btn-regular"
            style={{ padding: '8px 14px' }}
            onClick={() => void exportResume(resume.id)}
          >
            <FileDown size={14} />
            {' 导出PDF'}
          </button>
        </div>
        {resume.blocks.length === 0 ? (
          <p className="no-blocks">暂无内容块，功能开发中...</p>
        ) : (
          resume.blocks.map((block) => (
            <div key={block.id} className="block-box" data-testid="resume-block">
              <div className="block-title">{block.title}</div>
              <div className="block-content">{block.contentJson}</div>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
