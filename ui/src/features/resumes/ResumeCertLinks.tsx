import { useState } from 'react';
import { Modal } from '../../components/Modal';
import { ignoreFailure } from '../../lib/ignore';
import type { Resume } from '../../lib/types';
import { resumeStore } from './resumeStore';

/** The certificates linked to the résumé, shown in its certificate section, and linking more. */
export function ResumeCertLinks({ resume }: { resume: Resume }) {
  const certs = resumeStore((s) => s.linkableCerts);
  const [open, setOpen] = useState(false);
  // Links to certificates deleted since stay in the store but are neither shown nor exported.
  const linked = certs.filter((c) => resume.linkedCerts.includes(c.id));

  return (
    <div className="cert-links">
      {linked.length === 0 ? (
        <p className="cert-links-empty">尚未关联证件</p>
      ) : (
        <ul className="cert-links-list" aria-label="已关联证件">
          {linked.map((c) => (
            <li key={c.id}>{`${c.name}（${c.typeName}）`}</li>
          ))}
        </ul>
      )}
      <button type="button" className="btn-secondary btn-small" onClick={() => setOpen(true)}>
        关联证件
      </button>
      {open && <CertLinkDialog resume={resume} onClose={() => setOpen(false)} />}
    </div>
  );
}

function CertLinkDialog({ resume, onClose }: { resume: Resume; onClose: () => void }) {
  const certs = resumeStore((s) => s.linkableCerts);
  const [busy, setBusy] = useState<Record<string, true>>({});

  async function toggle(certId: string, link: boolean) {
    if (busy[certId]) return;
    setBusy((b) => ({ ...b, [certId]: true }));
    const { linkCert, unlinkCert } = resumeStore.getState();
    try {
      await (link ? linkCert : unlinkCert)(resume.id, certId);
    } finally {
      setBusy(({ [certId]: _done, ...rest }) => rest);
    }
  }

  return (
    <Modal onOverlayClick={onClose}>
      <div className="create-box link-box" role="dialog" aria-modal="true" aria-label="关联证件">
        <h2 className="create-title">关联证件</h2>
        {certs.length === 0 ? (
          <p className="cert-links-empty">暂无证件，请先在证件管理中添加</p>
        ) : (
          <ul className="link-list">
            {certs.map((c) => (
              <li key={c.id}>
                <label className="link-row">
                  <input
                    type="checkbox"
                    aria-label={`${c.typeName} ${c.name}`}
                    checked={resume.linkedCerts.includes(c.id)}
                    disabled={busy[c.id] === true}
                    onChange={(e) => ignoreFailure(toggle(c.id, e.target.checked))}
                  />
                  <span className="link-type">{c.typeName}</span>
                  <span className="link-name">{c.name}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
        <div className="button-row">
          <button type="button" className="btn-primary" onClick={onClose}>
            完成
          </button>
        </div>
      </div>
    </Modal>
  );
}
