import { useEffect, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { Modal } from '../../components/Modal';
import { ignoreFailure } from '../../lib/ignore';
import { ImagePlus, Plus, Trash2, UserRound, X } from '../../lib/icons';
import { CoreError } from '../../lib/invoke';
import { notifyFailure } from '../../lib/notices';
import type { Resume, ResumeHeader, ResumeLink } from '../../lib/types';
import { ImageFileButton } from '../certs/ImageFileButton';
import { fileBytes, MAX_IMAGE_BYTES } from '../certs/recognition';
import { PhotoCropDialog } from './PhotoCropDialog';
import { headerUnsaved, resumeStore } from './resumeStore';

type TextKey = 'name' | 'targetRole' | 'phone' | 'email' | 'city';

const FIELDS: { key: TextKey; label: string; type?: string; autoComplete: string }[] = [
  { key: 'name', label: '姓名', autoComplete: 'name' },
  { key: 'targetRole', label: '目标职位', autoComplete: 'organization-title' },
  { key: 'phone', label: '电话', type: 'tel', autoComplete: 'tel' },
  { key: 'email', label: '邮箱', type: 'email', autoComplete: 'email' },
  { key: 'city', label: '城市', autoComplete: 'address-level2' },
];

const isSave = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 's';

/**
 * The name-and-contact block at the top of the résumé, with links and an optional photo. Saved
 * when the focus leaves the form and with Ctrl+S.
 */
export function ResumeHeaderForm({ resume }: { resume: Resume }) {
  const draft = resumeStore((s) => s.headerDraft);
  const unsaved = resumeStore(headerUnsaved);
  const photo = resumeStore((s) => s.photo);
  const header = draft ?? resume.header;
  const [photoFile, setPhotoFile] = useState<File | null>(null);
  const [proposal, setProposal] = useState<ResumeHeader | null>(null);
  const [asking, setAsking] = useState(false);

  useEffect(() => {
    ignoreFailure(resumeStore.getState().loadPhoto());
  }, [resume.id, resume.header.hasPhoto]);

  const edit = (change: Partial<ResumeHeader>) => resumeStore.getState().editHeader(change);
  const save = () => ignoreFailure(resumeStore.getState().saveHeader());
  const setLink = (index: number, change: Partial<ResumeLink>) =>
    edit({ links: header.links.map((l, i) => (i === index ? { ...l, ...change } : l)) });

  async function suggest() {
    if (asking) return;
    setAsking(true);
    try {
      setProposal(await resumeStore.getState().suggestHeader());
    } catch {
      // Reported by the store.
    } finally {
      setAsking(false);
    }
  }

  function choosePhoto(file: File) {
    if (file.size > MAX_IMAGE_BYTES) {
      notifyFailure(new CoreError('too_large', `图片超过 ${MAX_IMAGE_BYTES / 1024 / 1024} MB`), 'resume-photo');
      return;
    }
    setPhotoFile(file);
  }

  return (
    <section
      className="header-form"
      aria-labelledby="resume-header-title"
      onBlur={(e: FocusEvent<HTMLElement>) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) save();
      }}
      onKeyDown={(e) => {
        if (isSave(e)) {
          e.preventDefault();
          save();
        }
      }}
    >
      <div className="block-head">
        <h2 className="block-title" id="resume-header-title">
          个人信息
        </h2>
        <span className={unsaved ? 'save-state unsaved' : 'save-state'}>{unsaved ? '未保存' : ''}</span>
        <button type="button" className="btn-secondary btn-small" disabled={asking} onClick={() => void suggest()}>
          <UserRound size={14} />
          {' 从账户和身份证填入'}
        </button>
      </div>
      {!resume.header.name && !draft && (
        <p className="header-hint">可以从登录账户和已保存的身份证填入姓名和电话，确认后才会填入。</p>
      )}
      <div className="header-body">
        <div className="header-photo">
          <div className="photo-frame">
            {photo ? <img src={photo} alt="简历照片" /> : <span className="photo-empty">无照片</span>}
          </div>
          <ImageFileButton
            icon={<ImagePlus size={14} />}
            label={resume.header.hasPhoto ? '更换照片' : '选择照片'}
            disabled={false}
            testId="resume-photo-input"
            onFile={choosePhoto}
          />
          {resume.header.hasPhoto && (
            <button
              type="button"
              className="btn-ghost block-visibility"
              onClick={() => ignoreFailure(resumeStore.getState().removePhoto())}
            >
              <Trash2 size={14} />
              移除照片
            </button>
          )}
        </div>
        <div className="header-fields">
          {FIELDS.map((f) => (
            <div key={f.key}>
              <label className="field-label" htmlFor={`resume-header-${f.key}`}>
                {f.label}
              </label>
              <input
                id={`resume-header-${f.key}`}
                className="text-input"
                type={f.type ?? 'text'}
                autoComplete={f.autoComplete}
                value={header[f.key]}
                onChange={(e) => edit({ [f.key]: e.target.value })}
              />
            </div>
          ))}
          <fieldset className="header-links">
            <legend className="field-label">链接</legend>
            {header.links.map((link, i) => (
              <div className="link-edit-row" key={i}>
                <input
                  className="text-input"
                  aria-label={`链接 ${i + 1} 名称`}
                  placeholder="名称，如 GitHub"
                  value={link.label}
                  onChange={(e) => setLink(i, { label: e.target.value })}
                />
                <input
                  className="text-input"
                  type="url"
                  aria-label={`链接 ${i + 1} 地址`}
                  placeholder="https://"
                  value={link.url}
                  onChange={(e) => setLink(i, { url: e.target.value })}
                />
                <button
                  type="button"
                  className="icon-button danger"
                  aria-label={`删除链接 ${i + 1}`}
                  onClick={() => edit({ links: header.links.filter((_, j) => j !== i) })}
                >
                  <X size={14} />
                </button>
              </div>
            ))}
            <button
              type="button"
              className="btn-secondary btn-small"
              onClick={() => edit({ links: [...header.links, { label: '', url: '' }] })}
            >
              <Plus size={14} />
              {' 添加链接'}
            </button>
          </fieldset>
        </div>
      </div>
      {photoFile && (
        <PhotoCropDialog
          file={photoFile}
          onClose={() => setPhotoFile(null)}
          onUse={async (crop) =>
            resumeStore.getState().setPhoto(await fileBytes(photoFile), crop)
          }
        />
      )}
      {proposal && (
        <SuggestionDialog
          current={header}
          proposal={proposal}
          onClose={() => setProposal(null)}
          onApply={(change) => {
            edit(change);
            save();
            setProposal(null);
          }}
        />
      )}
    </section>
  );
}

/**
 * What the account and an identity card offer for the header, beside what is there: each value
 * is taken only when its box is ticked (empty fields are ticked to start with).
 */
function SuggestionDialog({
  current,
  proposal,
  onClose,
  onApply,
}: {
  current: ResumeHeader;
  proposal: ResumeHeader;
  onClose(): void;
  onApply(change: Partial<ResumeHeader>): void;
}) {
  const offered = FIELDS.filter((f) => proposal[f.key] && proposal[f.key] !== current[f.key]);
  const [chosen, setChosen] = useState<Record<string, boolean>>(() =>
    Object.fromEntries(offered.map((f) => [f.key, current[f.key] === ''])),
  );

  return (
    <Modal onOverlayClick={onClose}>
      <div className="create-box link-box" role="dialog" aria-modal="true" aria-labelledby="suggest-title">
        <h2 className="create-title" id="suggest-title">
          从账户和身份证填入
        </h2>
        {offered.length === 0 ? (
          <p className="cert-links-empty">账户和身份证中没有可填入的新内容。</p>
        ) : (
          <ul className="link-list">
            {offered.map((f) => (
              <li key={f.key}>
                <label className="link-row">
                  <input
                    type="checkbox"
                    checked={chosen[f.key] ?? false}
                    onChange={(e) => setChosen((c) => ({ ...c, [f.key]: e.target.checked }))}
                  />
                  <span className="link-type">{f.label}</span>
                  <span className="link-name">
                    {proposal[f.key]}
                    {current[f.key] && <span className="suggest-current">{`（现为 ${current[f.key]}）`}</span>}
                  </span>
                </label>
              </li>
            ))}
          </ul>
        )}
        <div className="button-row">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          {offered.length > 0 && (
            <button
              type="button"
              className="btn-primary"
              disabled={!offered.some((f) => chosen[f.key])}
              onClick={() =>
                onApply(Object.fromEntries(offered.filter((f) => chosen[f.key]).map((f) => [f.key, proposal[f.key]])))
              }
            >
              填入所选
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}
