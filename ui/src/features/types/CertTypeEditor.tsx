import { useState } from 'react';
import { GripVertical, Plus, Trash2 } from '../../lib/icons';
import {
  FIELD_TYPES,
  addField,
  removeField,
  toggleEncrypted,
  type WorkingType,
} from './typeEditor';
import { certStore } from '../certs/certStore';
import { Modal } from '../../components/Modal';

interface CertTypeEditorProps {
  working: WorkingType;
  onChange: (copy: WorkingType) => void;
  onClose: () => void;
  newFieldName: string;
  onNewFieldNameChange: (name: string) => void;
  newFieldType: string;
  onNewFieldTypeChange: (type: string) => void;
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

  function add() {
    if (newFieldName.trim() === '') return;
    onChange(addField(working, newFieldName, newFieldType));
    onNewFieldNameChange('');
  }

  async function save() {
    if (saving || working.name.trim() === '') return;
    const store = certStore.getState();
    setSaving(true);
    try {
      if (working.id) await store.updateCertType(working.id, working.name, working.fields);
      else await store.createCertType(working.name, working.fields);
    } catch {
      // Not saved: the editor stays open with the working copy.
      setSaving(false);
      return;
    }
    onClose();
  }

  return (
    <Modal>
      <div className="dialog" style={{ width: 480 }} role="dialog" aria-modal="true">
        <div className="dialog-header">
          <h2 className="dialog-title">{working.id ? '编辑类型' : '新建类型'}</h2>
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
              onChange={(e) => onChange({ ...working, name: e.target.value })}
            />
          </div>
          <div>
            <span className="field-label field-list-label">字段列表</span>
            {working.fields.map((field, index) => (
              <div key={field.id} className="field-row" data-testid="field-row">
                <GripVertical size={14} className="grip" />
                <span className="field-name">{field.fieldName}</span>
                <span className="field-type">{field.fieldType}</span>
                <button
                  type="button"
                  className={field.isEncrypted ? 'lock-button locked' : 'lock-button'}
                  aria-label={field.isEncrypted ? '取消加密' : '加密'}
                  aria-pressed={field.isEncrypted}
                  onClick={() => onChange(toggleEncrypted(working, index))}
                >
                  {field.isEncrypted ? '🔒' : '🔓'}
                </button>
                <button
                  type="button"
                  className="field-delete"
                  aria-label="删除字段"
                  onClick={() => onChange(removeField(working, index))}
                >
                  <Trash2 size={12} />
                </button>
              </div>
            ))}
            <div className="add-row">
              <input
                className="small-input"
                type="text"
                placeholder="字段名"
                value={newFieldName}
                onChange={(e) => onNewFieldNameChange(e.target.value)}
                onKeyDown={(e) => {
                  // Enter that confirms an input-method composition is not a request to add.
                  if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
                    e.preventDefault();
                    add();
                  }
                }}
              />
              <select
                className="small-input"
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
          </div>
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn-primary" onClick={() => void save()}>
            保存
          </button>
        </div>
      </div>
    </Modal>
  );
}
