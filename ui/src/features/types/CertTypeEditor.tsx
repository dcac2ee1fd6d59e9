import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ArrowDown, ArrowUp, Lock, LockOpen, Plus, Tags, Trash2 } from '../../lib/icons';
import {
  FIELD_TYPES,
  addField,
  aliasesOf,
  fieldTypeLabel,
  fieldUsage,
  moveField,
  optionsText,
  removeField,
  renameField,
  repeatedFieldName,
  setAliases,
  setOptions,
  toggleEncrypted,
  typeChanged,
  typeProblem,
  type WorkingType,
} from './typeEditor';
import { certStore } from '../certs/certStore';
import { Modal } from '../../components/Modal';
import { useDiscardGuard } from '../../components/DiscardGuard';
import { AskDialog } from '../../components/AskDialog';
import * as certsApi from '../certs/api';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { typeNameError } from './typeNameError';

interface CertTypeEditorProps {
  /** The type as it was when the editor opened. */
  original: WorkingType;
  working: WorkingType;
  onChange: (copy: WorkingType) => void;
  onClose: () => void;
  newFieldName: string;
  onNewFieldNameChange: (name: string) => void;
  newFieldType: string;
  onNewFieldTypeChange: (type: string) => void;
}

// Enter that confirms an input-method composition is not a request.
function onEnter(action: () => void) {
  return (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault();
      action();
    }
  };
}

/** Whether an input of the editor holds text not yet taken into the working copy. */
function typingPending(root: HTMLElement | null): boolean {
  if (!root) return false;
  return [...root.querySelectorAll<HTMLInputElement>('input[data-commit-on-blur]')].some(
    (input) => input.value !== input.defaultValue,
  );
}

// Without the counts the editor still works; the core refuses removing a used field.
async function loadUsage(typeId: string): Promise<Record<string, number> | null> {
  try {
    return fieldUsage(await certsApi.listCerts({ typeId, keyword: null }));
  } catch {
    return null;
  }
}

/** How many certificates hold something in each field of the saved type; null while unknown. */
function useFieldUsage(typeId: string | undefined): Record<string, number> | null {
  const [usage, setUsage] = useState<Record<string, number> | null>(null);
  useEffect(() => {
    if (!typeId) return;
    let current = true;
    void loadUsage(typeId).then((counts) => {
      if (current) setUsage(counts);
    });
    return () => {
      current = false;
    };
  }, [typeId]);
  return usage;
}

export function CertTypeEditor({
  original,
  working,
  onChange,
  onClose,
  newFieldName,
  onNewFieldNameChange,
  newFieldType,
  onNewFieldTypeChange,
}: CertTypeEditorProps) {
  const [saving, setSaving] = useState(false);
  const [newOptions, setNewOptions] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [nameError, setNameError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();
  const [refusedRemoval, setRefusedRemoval] = useState<{ name: string; count: number } | null>(
    null,
  );
  const usage = useFieldUsage(working.id);
  // Fields whose alias line the person opened; a field with aliases always shows it.
  const [aliasesOpen, setAliasesOpen] = useState<ReadonlySet<string>>(new Set());
  const root = useRef<HTMLDivElement>(null);
  const { requestClose, confirmation } = useDiscardGuard(
    () => typeChanged(original, working) || typingPending(root.current),
    onClose,
  );

  function change(next: WorkingType) {
    setProblem(null);
    onChange(next);
  }

  function usedBy(fieldId: string): number {
    return usage && Object.hasOwn(usage, fieldId) ? usage[fieldId] : 0;
  }

  function remove(index: number) {
    const field = working.fields[index];
    const count = usedBy(field.id);
    if (count > 0) setRefusedRemoval({ name: field.fieldName, count });
    else change(removeField(working, index));
  }

  function add() {
    const repeated = repeatedFieldName(working, newFieldName);
    if (repeated !== null) {
      setProblem(`已有名为“${repeated}”的字段`);
      return;
    }
    const next = addField(working, newFieldName, newFieldType, newOptions);
    if (next === working) return;
    change(next);
    onNewFieldNameChange('');
    setNewOptions('');
  }

  async function save() {
    if (saving) return;
    const store = certStore.getState();
    const badName = typeNameError(working.name, working.id, store.certTypes);
    if (badName) {
      setNameError(badName);
      focusField('type-name');
      return;
    }
    const refused = typeProblem(working);
    if (refused !== null) {
      setProblem(refused);
      return;
    }
    setSaving(true);
    try {
      if (working.id) await store.updateCertType(working.id, working.name, working.fields);
      else await store.createCertType(working.name, working.fields);
    } catch {
      // Shown as a notice; the editor stays open with everything typed.
      setSaving(false);
      return;
    }
    onClose();
  }

  const last = working.fields.length - 1;
  return (
    <>
      <Modal onEscape={requestClose}>
        <div
          ref={root}
          className="dialog"
          style={{ width: 520 }}
          role="dialog"
          aria-modal="true"
          aria-labelledby="type-dialog-title"
          aria-busy={saving}
        >
          <div className="dialog-header">
            <h2 className="dialog-title" id="type-dialog-title">
              {working.id ? '编辑类型' : '新建类型'}
            </h2>
          </div>
          <div className="dialog-body">
            <div>
              <label className="field-label" htmlFor="type-name">
                类型名称
              </label>
              <input
                id="type-name"
                className="small-input"
                type="text"
                placeholder="如：身份证"
                autoFocus
                value={working.name}
                {...fieldProps('type-name', nameError)}
                onChange={(e) => {
                  change({ ...working, name: e.target.value });
                  setNameError(null);
                }}
              />
              <FieldError inputId="type-name" error={nameError} />
            </div>
            <div>
              <span className="field-label field-list-label">字段列表</span>
              {working.fields.map((field, index) => (
                <div key={field.id} className="field-row" data-testid="field-row">
                  <div className="field-main">
                    <input
                      className="field-name-input"
                      type="text"
                      aria-label="字段名称"
                      data-commit-on-blur=""
                      defaultValue={field.fieldName}
                      onBlur={(e) => {
                        const next = renameField(working, index, e.target.value, original.fields);
                        if (next === working) e.target.value = field.fieldName;
                        else change(next);
                      }}
                    />
                    <span className="field-type">{fieldTypeLabel(field.fieldType)}</span>
                    {usedBy(field.id) > 0 && (
                      <span className="field-usage" title={`${usedBy(field.id)} 份证件填写了此字段`}>
                        {`${usedBy(field.id)} 份证件使用`}
                      </span>
                    )}
                    <button
                      type="button"
                      className="field-icon-button"
                      aria-label={`上移 ${field.fieldName}`}
                      title="上移"
                      disabled={index === 0}
                      onClick={() => change(moveField(working, index, -1))}
                    >
                      <ArrowUp size={12} />
                    </button>
                    <button
                      type="button"
                      className="field-icon-button"
                      aria-label={`下移 ${field.fieldName}`}
                      title="下移"
                      disabled={index === last}
                      onClick={() => change(moveField(working, index, 1))}
                    >
                      <ArrowDown size={12} />
                    </button>
                    <button
                      type="button"
                      className="field-icon-button"
                      aria-label={`识别别名 ${field.fieldName}`}
                      title="识别别名：识别照片时也按这些名称填写此字段"
                      aria-expanded={aliasesOpen.has(field.id) || aliasesOf(field).length > 0}
                      onClick={() => setAliasesOpen(new Set(aliasesOpen).add(field.id))}
                    >
                      <Tags size={12} />
                    </button>
                    <button
                      type="button"
                      className={field.isEncrypted ? 'lock-button locked' : 'lock-button'}
                      aria-label={`加密 ${field.fieldName}`}
                      title={field.isEncrypted ? '加密存储' : '未加密'}
                      aria-pressed={field.isEncrypted}
                      onClick={() => change(toggleEncrypted(working, index))}
                    >
                      {field.isEncrypted ? <Lock size={12} /> : <LockOpen size={12} />}
                    </button>
                    <button
                      type="button"
                      className="field-delete"
                      aria-label={`删除字段 ${field.fieldName}`}
                      title="删除字段"
                      onClick={() => remove(index)}
                    >
                      <Trash2 size={12} />
                    </button>
                  </div>
                  {field.fieldType === 'select' && (
                    <input
                      className="field-options-input"
                      type="text"
                      aria-label={`${field.fieldName}的选项`}
                      placeholder="选项，用逗号分隔"
                      data-commit-on-blur=""
                      defaultValue={optionsText(field.optionsJson)}
                      onBlur={(e) => {
                        const next = setOptions(working, index, e.target.value);
                        if (next === working) e.target.value = optionsText(field.optionsJson);
                        else change(next);
                      }}
                    />
                  )}
                  {(aliasesOpen.has(field.id) || aliasesOf(field).length > 0) && (
                    <label className="field-aliases">
                      <span className="field-aliases-label">识别别名</span>
                      <input
                        // Rebuilt when a rename adds the old name, so it shows what is kept.
                        key={aliasesOf(field).join('\u0000')}
                        className="field-options-input"
                        type="text"
                        aria-label={`${field.fieldName}的识别别名`}
                        placeholder="其他名称，用逗号分隔，如：住址"
                        data-commit-on-blur=""
                        autoFocus={aliasesOpen.has(field.id) && aliasesOf(field).length === 0}
                        defaultValue={aliasesOf(field).join('，')}
                        onBlur={(e) => change(setAliases(working, index, e.target.value))}
                      />
                    </label>
                  )}
                </div>
              ))}
              <div className="add-row">
                <input
                  className="small-input"
                  type="text"
                  placeholder="字段名"
                  aria-label="新字段名"
                  value={newFieldName}
                  onChange={(e) => onNewFieldNameChange(e.target.value)}
                  onKeyDown={onEnter(add)}
                />
                <select
                  className="small-input type-select"
                  aria-label="字段类型"
                  value={newFieldType}
                  onChange={(e) => onNewFieldTypeChange(e.target.value)}
                >
                  {FIELD_TYPES.map((t) => (
                    <option key={t.value} value={t.value}>
                      {t.label}
                    </option>
                  ))}
                </select>
                <button type="button" className="add-button" aria-label="添加字段" onClick={add}>
                  <Plus size={14} />
                </button>
              </div>
              {newFieldType === 'select' && (
                <input
                  className="small-input options-input"
                  type="text"
                  aria-label="新字段的选项"
                  placeholder="选项，用逗号分隔，如：男，女"
                  value={newOptions}
                  onChange={(e) => setNewOptions(e.target.value)}
                  onKeyDown={onEnter(add)}
                />
              )}
            </div>
          </div>
          {problem !== null && (
            <div className="form-problem" role="alert">
              {problem}
            </div>
          )}
          <div className="dialog-footer">
            <button type="button" className="btn-secondary" onClick={requestClose}>
              取消
            </button>
            <button
              type="button"
              className="btn-primary"
              disabled={saving}
              onClick={() => void save()}
            >
              {saving ? '保存中…' : '保存'}
            </button>
          </div>
        </div>
      </Modal>
      {refusedRemoval && (
        <FieldInUse {...refusedRemoval} onClose={() => setRefusedRemoval(null)} />
      )}
      {confirmation}
    </>
  );
}

/** Why a field that holds data stays: removing it would drop what the certificates hold. */
function FieldInUse({ name, count, onClose }: { name: string; count: number; onClose(): void }) {
  return (
    <AskDialog
      title={`不能删除字段“${name}”`}
      text={`有 ${count} 份证件填写了此字段，删除会丢失这些内容。如需删除，请先在这些证件中清空此字段。`}
      keepLabel="知道了"
      onKeep={onClose}
    />
  );
}
