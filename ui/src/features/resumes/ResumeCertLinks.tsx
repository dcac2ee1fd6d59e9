import { useEffect, useState } from 'react';
import { Modal } from '../../components/Modal';
import { ignoreFailure } from '../../lib/ignore';
import type { CertInstance, Resume, ResumeCertField } from '../../lib/types';
import { resumeStore } from './resumeStore';

/** The certificates linked to the résumé, shown in its certificate section, and linking more. */
export function ResumeCertLinks({ resume }: { resume: Resume }) {
  const certs = resumeStore((s) => s.linkableCerts);
  const [open, setOpen] = useState(false);
  const [choosing, setChoosing] = useState<CertInstance | null>(null);
  // Links to certificates deleted since stay in the store but are neither shown nor exported.
  const linked = certs.filter((c) => resume.linkedCerts.includes(c.id));

  return (
    <div className="cert-links">
      {linked.length === 0 ? (
        <p className="cert-links-empty">尚未关联证件</p>
      ) : (
        <ul className="cert-links-list" aria-label="已关联证件">
          {linked.map((c) => (
            <li key={c.id}>
              <span>{`${c.name}（${c.typeName}）`}</span>
              <button
                type="button"
                className="cert-fields-button"
                aria-label={`选择“${c.name}”显示的项目`}
                onClick={() => setChoosing(c)}
              >
                显示项目
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" className="btn-secondary btn-small" onClick={() => setOpen(true)}>
        关联证件
      </button>
      {open && <CertLinkDialog resume={resume} onClose={() => setOpen(false)} />}
      {choosing && <CertFieldsDialog cert={choosing} onClose={() => setChoosing(null)} />}
    </div>
  );
}

/**
 * Which of a linked certificate's fields the résumé shows. The core offers only fields that may
 * be shown (never encrypted ones) with its defaults chosen; nothing changes until 保存.
 */
function CertFieldsDialog({ cert, onClose }: { cert: CertInstance; onClose: () => void }) {
  const [fields, setFields] = useState<ResumeCertField[] | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    resumeStore
      .getState()
      .certFields(cert.id)
      .then((answer) => live && setFields(answer))
      .catch(() => live && onClose());
    return () => {
      live = false;
    };
  }, [cert.id]);

  async function save() {
    if (!fields || saving) return;
    setSaving(true);
    try {
      await resumeStore.getState().setCertFields(
        cert.id,
        fields.filter((f) => f.chosen).map((f) => f.fieldId),
      );
      onClose();
    } catch {
      setSaving(false); // The choice stays for another try.
    }
  }

  return (
    <Modal onOverlayClick={onClose}>
      <div className="create-box link-box" role="dialog" aria-modal="true" aria-labelledby="cert-fields-title">
        <h2 className="create-title" id="cert-fields-title">{`“${cert.name}”在简历中显示的项目`}</h2>
        {fields === null ? (
          <p className="cert-links-empty">正在读取…</p>
        ) : fields.length === 0 ? (
          <p className="cert-links-empty">此证件没有可显示的项目，简历中只写明证件名称。</p>
        ) : (
          <ul className="link-list">
            {fields.map((f) => (
              <li key={f.fieldId}>
                <label className="link-row">
                  <input
                    type="checkbox"
                    checked={f.chosen}
                    onChange={(e) =>
                      setFields((all) =>
                        (all ?? []).map((x) => (x.fieldId === f.fieldId ? { ...x, chosen: e.target.checked } : x)),
                      )
                    }
                  />
                  <span className="link-name">{f.name}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
        <p className="cert-fields-hint">加密保存的项目不会出现在简历中。</p>
        <div className="button-row">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn-primary" disabled={fields === null || saving} onClick={() => void save()}>
            保存
          </button>
        </div>
      </div>
    </Modal>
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
