import { pageStore } from '../stores/pageStore';
import { CertsPage } from './CertsPage';
import { ResumesPage } from './ResumesPage';
import { SettingsPage } from './SettingsPage';
import { Sidebar } from './Sidebar';

export function MainLayout() {
  const page = pageStore((s) => s.page);
  return (
    <div className="main-layout">
      <Sidebar />
      <div className="main-column">
        <div className="top-bar" data-drag-region="" />
        <main className="page-area">
          {page === 'certs' && <CertsPage />}
          {page === 'resumes' && <ResumesPage />}
          {page === 'settings' && <SettingsPage />}
        </main>
      </div>
    </div>
  );
}
