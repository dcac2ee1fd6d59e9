import { useRef, useState, type FormEvent } from 'react';
import { buildValues, defaultTypeId, fieldOptions, initialValues } from './certs';
import { Save, X } from '../../lib/icons';
import type { CertInstance, FieldMatchResult } from '../../lib/types';
import { certStore } from './certStore';
import { EncryptedMark } from '../../components/EncryptedMark';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { dateFieldError } from './dateField';
import { Modal } from '../../components/Modal';
import type { CertFieldDef } from '../../lib/types';
import { photoStore } from './photoStore';
import { ProposalNote, ProposalOffer, RecognizeButton, UnmatchedLines } from './Recognition';
import { applyMatches, noProposals, settle } from './recognition';
import { useRecognition } from './useRecognition';

/** The errors of the typed values, by field id (date fields must hold a date). */
function valueErrors(fields: CertFieldDef[], values: Record<string, string>): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const def of fields) {
    if (def.fieldType !== 'date' || !Object.hasOwn(values, def.id)) continue;
    const error = dateFieldError(values[def.id]);
    if (error) errors[def.id] = error;
  }
  return errors;
}

interface CertFormDialogProps {
  /** The certificate to edit, or null for a new one. */
  cert: CertInstance | null;
  onClose: () => void;
}

export function CertFormDialog({ cert, onClose }: CertFormDialogProps) {
  const certTypes = certStore((s) => s.certTypes);
  const filterTypeId = certStore((s) => s.filterTypeId);
  const [chosenTypeId, setTypeId] = useState(
    () => cert?.typeId ?? defaultTypeId(certTypes, filterTypeId),
  );
  const [name, setName] = useState(cert?.name ?? '');
  const [notes, setNotes] = useState(cert?.notes ?? '');
  const [values, setValues] = useState<Record<string, string>>(() => initialValues(cert));
  const [saving, setSaving] = useState(false);
  const [proposals, setProposals] = useState(noProposals);
  // Errors of field values, by field id, shown under their inputs until they are changed.
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const focusField = useFocusAfterRender();

  // Types may arrive after the dialog opened: a new certificate then starts on the default one.
  const typeId =
    cert || certTypes.some((t) => t.id === chosenTypeId)
      ? chosenTypeId
      : defaultTypeId(certTypes, filterTypeId);
  const type = certTypes.find((t) => t.id === typeId);
  const fields = type?.fields ?? [];

  function chooseType(id: string) {
    setTypeId(id);
    setValues({});
    setProposals(noProposals);
  }

  // Recognition answers arrive later: they are applied to what the dialog holds by then.
  const latest = useRef({ typeId, values });
  latest.current = { typeId, values };

  function applyRecognition(result: FieldMatchResult, forType: string, switchType: boolean) {
    const now = latest.current;
    if (!switchType && forType !== now.typeId) return; // the type changed meanwhile
    const forFields = certTypes.find((t) => t.id === forType)?.fields ?? [];
    // Switching to a suggested type starts that type's values afresh, as choosing it does.
    const applied = applyMatches(forFields, switchType ? {} : now.values, result.matches);
    if (switchType) setTypeId(forType);
    setValues(applied.values);
    setProposals(applied.proposals);
  }

  const recognition = useRecognition({
    typeId,
    otherTypes: cert ? [] : certTypes.filter((t) => t.id !== typeId),
    onMatched: applyRecognition,
  });

  async function save(e?: FormEvent) {
    e?.preventDefault();
    if (saving) return;
    const refused = valueErrors(fields, values);
    const firstRefused = fields.find((def) => Object.hasOwn(refused, def.id));
    if (firstRefused) {
      setFieldErrors(refused);
      focusField(`cert-field-${firstRefused.id}`);
      return;
    }
    const built = buildValues(fields, values, cert?.fieldValues ?? []);
    const store = certStore.getState();
    setSaving(true);
    let saved: CertInstance;
    try {
      if (cert) saved = await store.updateCert(cert.id, name, notes, built);
      else saved = await store.createCert(typeId, name, notes, built);
    } catch {
      // Not saved: the dialog stays open with everything entered.
      setSaving(false);
      return;
    }
    // The recognised photo goes with the certificate; a failure is reported and the
    // certificate stays saved.
    const { photo } = recognition;
    if (photo) {
      try {
        await photoStore.getState().addImage(saved.id, photo.bytes, photo.ocrText);
      } catch {
        // Reported as a notice.
      }
    }
    // The certificate is stored; a failed reload must not keep the dialog open,
    // or pressing save again would store it a second time.
    try {
      await store.loadCerts();
    } catch {
      // The list keeps its previous contents.
    }
    onClose();
  }

  return (
    <Modal onOverlayClick={onClose} onEscape={onClose}>
      <div
        className="dialog"
        style={{ width: 500 }}
        role="dialog"
        aria-modal="true"
        aria-labelledby="cert-dialog-title"
        aria-busy={saving}
        {...recognition.dropTarget}
      >
        {/* The dialog holds the form (a form cannot be a dialog); the form lays out nothing. */}
        <form className="dialog-form" onSubmit={(e) => void save(e)} noValidate>
        <div className="dialog-header">
          <h2 className="dialog-title" id="cert-dialog-title">
            {cert ? '编辑证件' : '新建证件'}
          </h2>
          <button type="button" className="dialog-close" aria-label="关闭" onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        <div className="dialog-body">
          <RecognizeButton
            busy={recognition.busy}
            onFile={(file) => void recognition.recognize(file)}
            suggestion={recognition.suggestion}
            onAcceptSuggestion={recognition.acceptSuggestion}
          />
          {!cert && (
            <div>
              <label className="field-label" htmlFor="cert-type">
                证件类型
              </label>
              <select
                id="cert-type"
                className="text-input"
                value={typeId}
                onChange={(e) => chooseType(e.target.value)}
              >
                {certTypes.length === 0 && <option value="" />}
                {certTypes.map((t) => (
                  <option key={t.id} value={t.id}>
                    {t.name}
                  </option>
                ))}
              </select>
            </div>
          )}
          <div>
            <label className="field-label" htmlFor="cert-name">
              名称
            </label>
            <input
              id="cert-name"
              className="text-input"
              type="text"
              placeholder="如：我的身份证"
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          {fields.map((def) => {
            const inputId = `cert-field-${def.id}`;
            const value = Object.hasOwn(values, def.id) ? values[def.id] : '';
            const change = (text: string) => {
              setValues((prev) => ({ ...prev, [def.id]: text }));
              setProposals((prev) => settle(prev, def.id));
              setFieldErrors(({ [def.id]: _fixed, ...rest }) => rest);
            };
            const marked = proposals.marked[def.id] === true;
            const offer = Object.hasOwn(proposals.offered, def.id)
              ? proposals.offered[def.id]
              : null;
            const noteId = `${inputId}-proposal`;
            return (
              <div key={def.id}>
                <label className="field-label" htmlFor={inputId}>
                  {def.fieldName}
                  {def.isEncrypted && <EncryptedMark />}
                </label>
                <FieldInput
                  id={inputId}
                  def={def}
                  value={value}
                  onChange={change}
                  proposed={marked}
                  {...fieldProps(inputId, fieldErrors[def.id], marked ? noteId : undefined)}
                />
                <FieldError inputId={inputId} error={fieldErrors[def.id]} />
                {marked && (
                  <ProposalNote id={noteId} onAccept={() => setProposals((p) => settle(p, def.id))} />
                )}
                {offer !== null && <ProposalOffer text={offer} onTake={() => change(offer)} />}
              </div>
            );
          })}
          <UnmatchedLines lines={recognition.unmatched} />
          <div>
            <label className="field-label" htmlFor="cert-notes">
              备注
            </label>
            <textarea
              id="cert-notes"
              className="text-input"
              rows={3}
              placeholder="可选"
              value={notes}
              onChange={(e) => setNotes(e.target.value)}
            />
          </div>
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          <button type="submit" className="btn-primary" disabled={saving}>
            <Save size={14} />
            {saving ? ' 保存中…' : ' 保存'}
          </button>
        </div>
        </form>
      </div>
    </Modal>
  );
}

interface FieldInputProps {
  id: string;
  def: CertFieldDef;
  value: string;
  onChange: (text: string) => void;
  /** Filled in by recognition and not yet confirmed: shown marked, with its note. */
  proposed: boolean;
  'aria-describedby': string | undefined;
  'aria-invalid': true | undefined;
}

/** The input for one field, by its kind; Enter in a one-line input saves the dialog. */
function FieldInput({ id, def, value, onChange, proposed, ...aria }: FieldInputProps) {
  const mark = proposed ? ' proposed' : '';
  if (def.fieldType === 'textarea') {
    return (
      <textarea
        id={id}
        className={'text-input' + mark}
        {...aria}
        rows={3}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  const options = def.fieldType === 'select' && !def.isEncrypted ? fieldOptions(def) : [];
  if (options.length > 0) {
    // A stored value that is not among the options (typed earlier, or recognised) stays choosable.
    const choices = value !== '' && !options.includes(value) ? [value, ...options] : options;
    return (
      <select
        id={id}
        className={'text-input' + mark}
        {...aria}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      >
        <option value="">请选择</option>
        {choices.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  }
  return (
    <input
      id={id}
      className={(def.isEncrypted ? 'text-input mono' : 'text-input') + mark}
      {...aria}
      type={def.isEncrypted ? 'password' : 'text'}
      autoComplete={def.isEncrypted ? 'new-password' : 'off'}
      inputMode={def.fieldType === 'number' ? 'decimal' : undefined}
      placeholder={def.fieldType === 'date' ? '如：2029-04-12' : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
