import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { buildValues, defaultTypeId, initialValues } from './certs';
import { CalendarDays, Eye, EyeOff, Save, X } from '../../lib/icons';
import { AskDialog } from '../../components/AskDialog';
import type { CertInstance, FieldMatchResult } from '../../lib/types';
import { certStore } from './certStore';
import { EncryptedMark } from '../../components/EncryptedMark';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { dateFieldError } from './dateField';
import { Modal } from '../../components/Modal';
import { useDiscardGuard } from '../../components/DiscardGuard';
import type { CertFieldDef } from '../../lib/types';
import { photoStore } from './photoStore';
import { ProposalNote, ProposalOffer, RecognizeButton, UnfitNote, UnmatchedLines } from './Recognition';
import { applyMatches, groupedForReading, noProposals, settle, settleAll } from './recognition';
import { PhotoBeside } from './PhotoBeside';
import { useRecognition } from './useRecognition';
import {
  choicesOf,
  dateFormOf,
  formatDate,
  normalizeDate,
  parseDate,
  type DateForm,
} from './fieldForms';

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

/** What an input that may carry an error is described and marked with (see fieldProps). */
type FieldAria = ReturnType<typeof fieldProps>;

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
  // Whether the person has changed anything themselves (recognition does not count): an
  // untouched dialog follows a better-fitting type at once.
  const touched = useRef(false);
  const initial = useMemo(() => initialValues(cert), [cert]);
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

  // Each date field keeps the form its stored date uses, else YYYY-MM-DD.
  const dateForms = useMemo(() => {
    const forms: Record<string, DateForm> = {};
    for (const [id, text] of Object.entries(initial)) {
      const form = dateFormOf(text);
      if (form) forms[id] = form;
    }
    return forms;
  }, [initial]);
  const dateFormFor = (id: string): DateForm => (Object.hasOwn(dateForms, id) ? dateForms[id] : 'iso');

  function chooseType(id: string) {
    touched.current = true;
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
    const applied = applyMatches(
      forFields,
      switchType ? {} : now.values,
      result.matches,
      dateForms,
    );
    if (switchType) setTypeId(forType);
    setValues(applied.values);
    setProposals(applied.proposals);
  }

  const recognition = useRecognition({
    typeId,
    otherTypes: cert ? [] : certTypes.filter((t) => t.id !== typeId),
    onMatched: applyRecognition,
    untouched: () => !touched.current,
  });

  // Something typed or recognised; a type chosen with nothing entered is no work to lose.
  function hasChanges(): boolean {
    if (recognition.photo) return true;
    if (name !== (cert?.name ?? '') || notes !== (cert?.notes ?? '')) return true;
    const ids = new Set([...Object.keys(values), ...Object.keys(initial)]);
    const text = (from: Record<string, string>, id: string) => (Object.hasOwn(from, id) ? from[id] : '');
    return [...ids].some((id) => text(values, id) !== text(initial, id));
  }
  const { requestClose, confirmation } = useDiscardGuard(hasChanges, onClose);

  // The field whose input has the focus: the photo shows where its proposal was read.
  const [focusedField, setFocusedField] = useState<string | null>(null);
  const [focusCount, setFocusCount] = useState(0);
  const focusedDef = focusedField ? fields.find((f) => f.id === focusedField) : undefined;
  const highlight =
    focusedDef && Object.hasOwn(proposals.boxes, focusedDef.id) ? proposals.boxes[focusedDef.id] : null;

  const unconfirmed = Object.keys(proposals.marked).length;
  // While proposals wait to be checked, the photo they were read from is shown beside them.
  const beside = recognition.photo !== null && unconfirmed > 0;
  const [askUnconfirmed, setAskUnconfirmed] = useState(false);

  async function save(e?: FormEvent, checked = false) {
    e?.preventDefault();
    if (saving) return;
    const refused = valueErrors(fields, values);
    const firstRefused = fields.find((def) => Object.hasOwn(refused, def.id));
    if (firstRefused) {
      setFieldErrors(refused);
      focusField(`cert-field-${firstRefused.id}`);
      return;
    }
    // Recognised values nobody looked at are asked about once per save.
    if (!checked && unconfirmed > 0) {
      setAskUnconfirmed(true);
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
        await photoStore.getState().addImage(saved.id, photo.bytes, photo.ocrText, photo.rotation);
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
    <>
      <Modal onOverlayClick={requestClose} onEscape={requestClose}>
        <div
          className={beside ? 'dialog dialog-with-photo' : 'dialog'}
          style={{ width: beside ? 960 : 500 }}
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
            <button type="button" className="dialog-close" aria-label="关闭" onClick={requestClose}>
              <X size={18} />
            </button>
          </div>
          <div className="dialog-columns">
          {beside && recognition.photo && (
            <PhotoBeside
              bytes={recognition.photo.bytes}
              width={recognition.photo.width}
              height={recognition.photo.height}
              highlight={highlight}
              highlightLabel={focusedDef?.fieldName}
              focusCount={focusCount}
            />
          )}
          <div
            className="dialog-body"
            onFocus={(e) => {
              // A field's input or its buttons (show, date picker) keep its highlight; anything
              // else of the form (name, notes) takes it away.
              const holder = e.target instanceof Element ? e.target.closest('[data-field-id]') : null;
              setFocusedField(holder?.getAttribute('data-field-id') ?? null);
              setFocusCount((n) => n + 1);
            }}
          >
            <RecognizeButton
              busy={recognition.busy}
              onFile={(file) => void recognition.recognize(file)}
              suggestion={recognition.suggestion}
              onAcceptSuggestion={() => {
                touched.current = true;
                recognition.acceptSuggestion();
              }}
              switchedTo={recognition.switchedTo}
              warning={recognition.warning}
            />
            {unconfirmed > 0 && (
              <div className="proposal-summary" role="status">
                <span>{`${unconfirmed} 项识别结果待核对，请对照照片检查`}</span>
                <button
                  type="button"
                  className="btn-secondary"
                  onClick={() => {
                    touched.current = true;
                    setProposals(settleAll);
                  }}
                >
                  全部确认
                </button>
              </div>
            )}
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
                onChange={(e) => {
                  touched.current = true;
                  setName(e.target.value);
                }}
              />
            </div>
            {fields.map((def) => {
              const inputId = `cert-field-${def.id}`;
              const value = Object.hasOwn(values, def.id) ? values[def.id] : '';
              const change = (text: string) => {
                touched.current = true;
                setValues((prev) => ({ ...prev, [def.id]: text }));
                setProposals((prev) => settle(prev, def.id));
                setFieldErrors(({ [def.id]: _fixed, ...rest }) => rest);
              };
              const marked = proposals.marked[def.id] === true;
              const offer = Object.hasOwn(proposals.offered, def.id)
                ? proposals.offered[def.id]
                : null;
              const unfit = Object.hasOwn(proposals.unfit, def.id) ? proposals.unfit[def.id] : null;
              const unsure = Object.hasOwn(proposals.uncertain, def.id) ? proposals.uncertain[def.id] : [];
              const noteId = `${inputId}-proposal`;
              return (
                <div key={def.id} data-field-id={def.id}>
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
                    dateForm={dateFormFor(def.id)}
                    aria={fieldProps(
                      inputId,
                      fieldErrors[def.id],
                      marked || unfit !== null ? noteId : undefined,
                    )}
                  />
                  <FieldError inputId={inputId} error={fieldErrors[def.id]} />
                  {marked && (
                    <ProposalNote
                      id={noteId}
                      value={value}
                      uncertain={unsure}
                      masked={def.isEncrypted}
                      onAccept={() => {
                        touched.current = true;
                        setProposals((p) => settle(p, def.id));
                      }}
                    />
                  )}
                  {offer !== null && (
                    <ProposalOffer text={offer} uncertain={unsure} onTake={() => change(offer)} />
                  )}
                  {unfit !== null && <UnfitNote id={noteId} text={unfit} />}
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
                onChange={(e) => {
                  touched.current = true;
                  setNotes(e.target.value);
                }}
              />
            </div>
          </div>
          </div>
          <div className="dialog-footer">
            <button type="button" className="btn-secondary" onClick={requestClose}>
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
      {askUnconfirmed && (
        <AskDialog
          title={`还有 ${unconfirmed} 项识别结果未核对`}
          text="识别结果可能有误。建议对照照片核对标记的字段后再保存。"
          keepLabel="返回核对"
          onKeep={() => setAskUnconfirmed(false)}
          actLabel="仍然保存"
          onAct={() => {
            setAskUnconfirmed(false);
            void save(undefined, true);
          }}
        />
      )}
      {confirmation}
    </>
  );
}

interface FieldInputProps {
  id: string;
  def: CertFieldDef;
  value: string;
  onChange: (text: string) => void;
  /** Filled in by recognition and not yet confirmed: shown marked, with its note. */
  proposed: boolean;
  /** How this field writes dates (date fields only). */
  dateForm: DateForm;
  aria: FieldAria;
}

/** The input for one field, by its kind; Enter in a one-line input saves the dialog. */
function FieldInput({ id, def, value, onChange, proposed, dateForm, aria }: FieldInputProps) {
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
  const options = choicesOf(def);
  if (options.length > 0) {
    // A stored value that is not among the options (typed before the options changed) stays
    // choosable; recognition never puts one there.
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
  if (def.fieldType === 'date' && !def.isEncrypted) {
    return (
      <DateInput
        id={id}
        className={'text-input' + mark}
        aria={aria}
        value={value}
        form={dateForm}
        onChange={onChange}
      />
    );
  }
  if (def.isEncrypted) {
    return (
      <SecretInput
        id={id}
        label={def.fieldName}
        className={'text-input mono' + mark}
        aria={aria}
        value={value}
        onChange={onChange}
      />
    );
  }
  return (
    <input
      id={id}
      className={'text-input' + mark}
      {...aria}
      type="text"
      autoComplete="off"
      inputMode={def.fieldType === 'number' ? 'decimal' : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** Shown values are hidden again after this long. */
export const REVEAL_MS = 30_000;

/**
 * A sensitive value: hidden as typed, shown on request (to check it against the photo) and
 * hidden again after REVEAL_MS; while shown, an ID number is also given grouped for reading.
 */
function SecretInput({
  id,
  label,
  className,
  aria,
  value,
  onChange,
}: {
  id: string;
  /** The field's name, which the show button names (it keeps its name when pressed). */
  label: string;
  className: string;
  aria: FieldAria;
  value: string;
  onChange(text: string): void;
}) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(() => setShown(false), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [shown]);
  const grouped = shown ? groupedForReading(value) : null;
  return (
    <>
      <div className="secret-input">
        <input
          id={id}
          className={className}
          {...aria}
          type={shown ? 'text' : 'password'}
          autoComplete="new-password"
          value={value}
          onChange={(e) => onChange(e.target.value)}
        />
        <button
          type="button"
          className="icon-button"
          aria-label={`显示 ${label}`}
          title={shown ? '隐藏' : '显示（30 秒后自动隐藏）'}
          aria-pressed={shown}
          aria-controls={id}
          onClick={() => setShown(!shown)}
        >
          {shown ? <EyeOff size={14} /> : <Eye size={14} />}
        </button>
      </div>
      {grouped !== null && grouped !== value && (
        <div className="secret-grouped mono" aria-hidden="true">
          {grouped}
        </div>
      )}
    </>
  );
}

/**
 * A date typed in any common form (2029-04-12, 2029.4.12, 2029年4月12日, 20290412), rewritten in
 * the field's form when the input is left, with a calendar beside it. Text that is not one date
 * is kept as typed: 长期 is a valid value, anything else is refused at the field on saving.
 */
function DateInput({
  id,
  className,
  aria,
  value,
  form,
  onChange,
}: {
  id: string;
  className: string;
  aria: FieldAria;
  value: string;
  form: DateForm;
  onChange(text: string): void;
}) {
  const day = parseDate(value);
  const iso = day ? formatDate(day, 'iso') : '';
  return (
    <div className="date-input">
      <input
        id={id}
        className={className}
        {...aria}
        type="text"
        autoComplete="off"
        placeholder={formatDate({ year: 2029, month: 4, day: 12 }, form)}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onBlur={() => {
          const shaped = normalizeDate(value, form);
          if (shaped !== value) onChange(shaped);
        }}
      />
      <label className="date-picker" title="选择日期">
        <CalendarDays size={16} aria-hidden="true" />
        <input
          type="date"
          aria-label="选择日期"
          value={iso}
          onChange={(e) => {
            const picked = parseDate(e.target.value);
            if (picked) onChange(formatDate(picked, form));
          }}
        />
      </label>
    </div>
  );
}
