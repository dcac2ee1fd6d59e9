import { useEffect, useState } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import type { CertInstance } from '../../lib/types';
import { certStore } from './certStore';
import { CertDetailView } from './CertDetailView';
import { CertFormDialog } from './CertFormDialog';
import { CertListView } from './CertListView';
import { CertTypeManager } from '../types/CertTypeManager';

export function CertsPage() {
  const view = certStore((s) => s.view);
  const selectedCert = certStore((s) => s.selectedCert);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [editingCert, setEditingCert] = useState<CertInstance | null>(null);

  useEffect(() => {
    const { loadCertTypes, loadCerts } = certStore.getState();
    const types = loadCertTypes();
    const certs = loadCerts();
    ignoreFailure(types);
    ignoreFailure(certs);
    // The first time both lists are in, documents ending soon are named once.
    ignoreFailure(Promise.all([types, certs]).then(() => certStore.getState().remindExpiring(new Date())));
  }, []);

  function openDialog(cert: CertInstance | null) {
    setEditingCert(cert);
    setDialogOpen(true);
  }

  let content;
  if (view === 'type-manage') content = <CertTypeManager />;
  else if (view === 'detail' && selectedCert)
    content = <CertDetailView cert={selectedCert} onEdit={() => openDialog(selectedCert)} />;
  else content = <CertListView onAdd={() => openDialog(null)} />;

  return (
    <>
      {content}
      {dialogOpen && (
        <CertFormDialog
          key={editingCert?.id ?? 'new'}
          cert={editingCert}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </>
  );
}
