import { certTitle, fieldLabel } from './certs';
import { SquarePen, Trash2 } from '../../lib/icons';
import { ignoreFailure } from '../../lib/ignore';
import type { CertInstance } from '../../lib/types';
import { certStore } from './certStore';
import { BackLink } from '../../components/BackLink';
import { CertPhotos } from './CertPhotos';

export function CertDetailView({ cert, onEdit }: { cert: CertInstance; onEdit: () => void }) {
  const certTypes = certStore((s) => s.certTypes);
  const { selectCert, setView, deleteCert } = certStore.getState();

  return (
    <div className="page">
      <BackLink
        onClick={() => {
          selectCert(null);
          setView('list');
        }}
      />
      <div className="card detail-card">
        <div className="detail-header">
          <div>
            <span className="badge">{cert.typeName}</span>
            <h1 className="detail-title">{certTitle(cert)}</h1>
          </div>
          <div className="header-actions">
            <button type="button" className="btn-secondary" onClick={onEdit}>
              <SquarePen size={14} />
              {' 编辑'}
            </button>
            <button
              type="button"
              className="btn-danger"
              onClick={() => ignoreFailure(deleteCert(cert.id))}
            >
              <Trash2 size={14} />
              {' 删除'}
            </button>
          </div>
        </div>
        <div className="value-grid">
          {cert.fieldValues.map((v) => (
            <div key={v.id} className="value-box" data-testid="value-box">
              <div className="value-label">{fieldLabel(certTypes, cert, v.fieldId)}</div>
              <div className={v.isEncrypted ? 'value-text mono' : 'value-text'}>
                {v.valueText || '—'}
              </div>
            </div>
          ))}
        </div>
        <CertPhotos cert={cert} />
        {cert.notes !== '' && (
          <div className="notes-box">
            <div className="value-label">备注</div>
            <div className="notes-text">{cert.notes}</div>
          </div>
        )}
      </div>
    </div>
  );
}
