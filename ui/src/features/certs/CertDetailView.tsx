import { useEffect, useState } from 'react';
import { certDaysLeft } from './expiry';
import { ExpiryBadge } from './ExpiryBadge';
import { certTitle, detailRows, maskedValue } from './certs';
import { groupedForReading } from './recognition';
import { Copy, Eye, EyeOff, FileDown, SquarePen, Trash2 } from '../../lib/icons';
import { copySecret } from '../../lib/clipboard';
import type { CertFieldValue, CertInstance } from '../../lib/types';
import { certStore } from './certStore';
import { BackLink } from '../../components/BackLink';
import { AskDialog } from '../../components/AskDialog';
import { CertPhotos } from './CertPhotos';
import { CopyExportDialog } from './CopyExportDialog';
import { EncryptedMark } from '../../components/EncryptedMark';
import { ViewHeading } from '../../components/ViewHeading';

/** A shown value is masked again after this long. */
const REVEAL_MS = 30_000;

export const DELETE_QUESTION = '删除后无法恢复，确定删除此证件？';

export function CertDetailView({ cert, onEdit }: { cert: CertInstance; onEdit: () => void }) {
  const certTypes = certStore((s) => s.certTypes);
  const { selectCert, setView, deleteCert } = certStore.getState();
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [copying, setCopying] = useState(false);

  async function remove() {
    if (deleting) return;
    setDeleting(true);
    try {
      await deleteCert(cert.id);
    } catch {
      // Shown as a notice; the certificate stays and the focus goes back to 删除.
      setDeleting(false);
      setConfirming(false);
    }
  }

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
          <div className="detail-heading">
            <span className="badge">{cert.typeName}</span>
            <ExpiryBadge days={certDaysLeft(cert, certTypes, new Date())} />
            {/* A very long name is cut to a few lines; the whole of it on hover, on keyboard focus
                and to readers. */}
            <ViewHeading title={certTitle(cert)} className="detail-title">
              <span className="clipped-lines" tabIndex={0} title={certTitle(cert)}>
                {certTitle(cert)}
              </span>
            </ViewHeading>
          </div>
          <div className="header-actions">
            <button
              type="button"
              className="btn-secondary"
              disabled={cert.images.length === 0}
              title={cert.images.length === 0 ? '先添加证件照片' : undefined}
              onClick={() => setCopying(true)}
            >
              <FileDown size={14} />
              {' 导出复印件'}
            </button>
            <button type="button" className="btn-secondary" onClick={onEdit}>
              <SquarePen size={14} />
              {' 编辑'}
            </button>
            <button
              type="button"
              className="btn-danger"
              disabled={deleting}
              aria-busy={deleting}
              onClick={() => setConfirming(true)}
            >
              <Trash2 size={14} />
              {deleting ? ' 删除中…' : ' 删除'}
            </button>
          </div>
        </div>
        <div className="value-grid">
          {detailRows(cert, certTypes).map((row) => (
            <div key={row.key} className="value-box" data-testid="value-box">
              <div className="value-label">
                {row.label}
                {row.isEncrypted && <EncryptedMark />}
              </div>
              {row.value && row.value.isEncrypted && row.value.valueText !== '' ? (
                <SecretValue value={row.value} label={row.label} />
              ) : row.value && row.value.valueText !== '' ? (
                <div className="value-text">{row.value.valueText}</div>
              ) : (
                <div className="value-text value-empty">未填写</div>
              )}
            </div>
          ))}
        </div>
        <CertPhotos cert={cert} />
        {copying && <CopyExportDialog cert={cert} onClose={() => setCopying(false)} />}
        {confirming && (
          <AskDialog
            title={`删除证件“${certTitle(cert)}”`}
            text={DELETE_QUESTION}
            keepLabel="取消"
            onKeep={() => setConfirming(false)}
            actLabel="删除"
            onAct={() => void remove()}
            danger
            busy={deleting}
          />
        )}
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

/** An encrypted value: masked until revealed, with a copy button that does not reveal it. */
function SecretValue({ value, label }: { value: CertFieldValue; label: string }) {
  const [shown, setShown] = useState(false);
  // Shown for a while only; leaving the view hides it too (the component goes).
  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(() => setShown(false), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [shown]);
  return (
    <div className="secret-row">
      <div className="value-text mono" data-testid="secret-value">
        {shown ? groupedForReading(value.valueText) : maskedValue(value.valueText)}
      </div>
      <button
        type="button"
        className="icon-button"
        aria-label={`显示 ${label}`}
        title={shown ? '隐藏' : '显示'}
        aria-pressed={shown}
        onClick={() => setShown(!shown)}
      >
        {shown ? <EyeOff size={14} /> : <Eye size={14} />}
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={`复制 ${label}`}
        title="复制"
        onClick={() => void copySecret(value.valueText)}
      >
        <Copy size={14} />
      </button>
    </div>
  );
}
