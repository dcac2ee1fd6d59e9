import { pageStore } from '../lib/pageStore';
import { CertsPage } from '../features/certs/CertsPage';
import { ResumesPage } from '../features/resumes/ResumesPage';
import { SettingsPage } from '../features/settings/SettingsPage';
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
