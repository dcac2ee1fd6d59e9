import { useEffect, useRef, useState } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import { resumeStore } from './resumeStore';
import { ResumeCreateDialog } from './ResumeCreateDialog';
import { ResumeDetailView } from './ResumeDetailView';
import { ResumeListView } from './ResumeListView';

export const RESUME_TEMPLATE_ID = 'classic';

export function ResumesPage() {
  const selectedResume = resumeStore((s) => s.selectedResume);
  const [createOpen, setCreateOpen] = useState(false);
  // The typed title belongs to the page: closing the dialog without creating keeps it.
  const [title, setTitle] = useState('');
  // A second Enter or click while the first create is running must not make a second résumé.
  const creating = useRef(false);

  useEffect(() => {
    ignoreFailure(resumeStore.getState().loadResumes());
  }, []);

  // Closing the window with section text that is not saved asks first.
  useEffect(() => {
    const guard = (e: BeforeUnloadEvent) => {
      if (!resumeStore.getState().hasUnsaved()) return;
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', guard);
    return () => window.removeEventListener('beforeunload', guard);
  }, []);

  async function create() {
    const trimmed = title.trim();
    if (trimmed === '' || creating.current) return;
    creating.current = true;
    try {
      await resumeStore.getState().createResume(trimmed, RESUME_TEMPLATE_ID);
    } catch {
      return; // The dialog stays open with the title.
    } finally {
      creating.current = false;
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
