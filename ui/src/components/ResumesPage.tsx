import { useEffect, useState } from 'react';
import { ignoreFailure } from '../lib/ignore';
import { resumeStore } from '../stores/resumeStore';
import { ResumeCreateDialog } from './ResumeCreateDialog';
import { ResumeDetailView } from './ResumeDetailView';
import { ResumeListView } from './ResumeListView';

export const RESUME_TEMPLATE_ID = 'classic';

export function ResumesPage() {
  const selectedResume = resumeStore((s) => s.selectedResume);
  const [createOpen, setCreateOpen] = useState(false);
  // The typed title belongs to the page: closing the dialog without creating keeps it.
  const [title, setTitle] = useState('');

  useEffect(() => {
    ignoreFailure(resumeStore.getState().loadResumes());
  }, []);

  async function create() {
    const trimmed = title.trim();
    if (trimmed === '') return;
    try {
      await resumeStore.getState().createResume(trimmed, RESUME_TEMPLATE_ID);
    } catch {
      return; // The dialog stays open with the title.
    }
    setTitle('');
    setCreateOpen(false);
  }

  return (
    <>
      {selectedResume ? (
        <ResumeDetailView resume={selectedResume} />
      ) : (
        <ResumeListView onCreate={() => setCreateOpen(true)} />
      )}
      {createOpen && (
        <ResumeCreateDialog
          title={title}
          onTitleChange={setTitle}
          onCreate={() => void create()}
          onClose={() => setCreateOpen(false)}
        />
      )}
    </>
  );
}
