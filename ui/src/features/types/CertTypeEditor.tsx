import { useState, type KeyboardEvent } from 'react';
import { ArrowDown, ArrowUp, Lock, LockOpen, Plus, Trash2 } from '../../lib/icons';
import {
  FIELD_TYPES,
  addField,
  fieldTypeLabel,
  moveField,
  optionsText,
  removeField,
  renameField,
  setOptions,
  toggleEncrypted,
  type WorkingType,
} from './typeEditor';
import { certStore } from '../certs/certStore';
import { Modal } from '../../components/Modal';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { typeNameError } from './typeNameError';

interface CertTypeEditorProps {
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

export function CertTypeEditor({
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
  const [nameError, setNameError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();

  function add() {
    const next = addField(working, newFieldName, newFieldType, newOptions);
    if (next === working) return;
    onChange(next);
    onNewFieldNameChange('');
    setNewOptions('');
  }

  async function save() {
    if (saving) return;
    const store = certStore.getState();
    const refused = typeNameError(working.name, working.id, store.certTypes);
    if (refused) {
      setNameError(refused);
      focusField('type-name');
      return;
    }
    setSaving(true);
    try {
      if (working.id) await store.updateCertType(working.id, working.name, working.fields);
      else await store.createCertType(working.name, working.fields);
    } catch {
      // Shown as a notice; the editor stays open with the working copy.
      setSaving(false);
      return;
    }
    onClose();
  }

  const last = working.fields.length - 1;
  return (
    <Modal onEscape={onClose}>
      <div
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
                onChange({ ...working, name: e.target.value });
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
                    defaultValue={field.fieldName}
                    onBlur={(e) => {
                      const next = renameField(working, index, e.target.value);
                      if (next === working) e.target.value = field.fieldName;
                      else onChange(next);
                    }}
                  />
                  <span className="field-type">{fieldTypeLabel(field.fieldType)}</span>
                  <button
                    type="button"
                    className="field-icon-button"
                    aria-label={`上移 ${field.fieldName}`}
                    title="上移"
                    disabled={index === 0}
                    onClick={() => onChange(moveField(working, index, -1))}
                  >
                    <ArrowUp size={12} />
                  </button>
                  <button
                    type="button"
                    className="field-icon-button"
                    aria-label={`下移 ${field.fieldName}`}
                    title="下移"
                    disabled={index === last}
                    onClick={() => onChange(moveField(working, index, 1))}
                  >
                    <ArrowDown size={12} />
                  </button>
                  <button
                    type="button"
                    className={field.isEncrypted ? 'lock-button locked' : 'lock-button'}
                    aria-label={`加密 ${field.fieldName}`}
                    title={field.isEncrypted ? '加密存储' : '未加密'}
                    aria-pressed={field.isEncrypted}
                    onClick={() => onChange(toggleEncrypted(working, index))}
                  >
                    {field.isEncrypted ? <Lock size={12} /> : <LockOpen size={12} />}
                  </button>
                  <button
                    type="button"
                    className="field-delete"
                    aria-label={`删除字段 ${field.fieldName}`}
                    title="删除字段"
                    onClick={() => onChange(removeField(working, index))}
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
                    defaultValue={optionsText(field.optionsJson)}
                    onBlur={(e) => {
                      const next = setOptions(working, index, e.target.value);
                      if (next === working) e.target.value = optionsText(field.optionsJson);
                      else onChange(next);
                    }}
                  />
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
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" onClick={onClose}>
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
  );
}
