import { useState } from 'react';
import { Plus, SquarePen, Trash2 } from '../../lib/icons';
import { emptyWorkingType, workingCopyOf, type WorkingType } from './typeEditor';
import type { CertType } from '../../lib/types';
import { certStore } from '../certs/certStore';
import { AskDialog } from '../../components/AskDialog';
import { BackLink } from '../../components/BackLink';
import { ViewHeading } from '../../components/ViewHeading';
import { CertTypeEditor } from './CertTypeEditor';

const DELETE_QUESTION = '确定删除此证件类型？相关证件也会被删除。';

export function CertTypeManager() {
  const certTypes = certStore((s) => s.certTypes);
  const [working, setWorking] = useState<WorkingType | null>(null);
  const [original, setOriginal] = useState<WorkingType>(emptyWorkingType);
  function edit(copy: WorkingType) {
    setOriginal(copy);
    setWorking(copy);
  }
  // The new-field inputs belong to the view, so they survive closing the editor.
  const [newFieldName, setNewFieldName] = useState('');
  const [newFieldType, setNewFieldType] = useState('text');

  // The type whose removal is being asked about; the question stays up while the core removes it,
  // so the focus goes to the heading when its row is gone, or back to 删除 when it stays.
  const [removing, setRemoving] = useState<CertType | null>(null);
  const [busy, setBusy] = useState(false);

  async function remove(type: CertType) {
    setBusy(true);
    try {
      await certStore.getState().deleteCertType(type.id);
    } catch {
      // Shown as a notice; the type stays.
    }
    setBusy(false);
    setRemoving(null);
  }

  return (
    <div className="page">
      <BackLink onClick={() => certStore.getState().setView('list')} />
      <div className="page-header">
        <ViewHeading title="证件类型管理" className="page-title">
          证件类型管理
        </ViewHeading>
        <button type="button" className="btn-primary" onClick={() => edit(emptyWorkingType())}>
          <Plus size={14} />
          {' 新建类型'}
        </button>
      </div>
      <div className="type-list">
        {certTypes.map((type) => (
          <div key={type.id} className="type-row" data-testid="type-row">
            <div>
              <div className="type-name">{type.name}</div>
              <div className="type-meta">
                {`${type.fields.length} 个字段 `}
                {type.isPreset && '· 预设'}
              </div>
            </div>
            <div className="header-actions">
              <button
                type="button"
                className="icon-button"
                aria-label={`编辑类型 ${type.name}`}
                title="编辑类型"
                onClick={() => edit(workingCopyOf(type))}
              >
                <SquarePen size={16} />
              </button>
              {!type.isPreset && (
                <button
                  type="button"
                  className="icon-button danger"
                  aria-label={`删除类型 ${type.name}`}
                  title="删除类型"
                  onClick={() => setRemoving(type)}
                >
                  <Trash2 size={16} />
                </button>
              )}
            </div>
          </div>
        ))}
      </div>
      {removing && (
        <AskDialog
          title={`删除类型“${removing.name}”`}
          text={DELETE_QUESTION}
          keepLabel="取消"
          onKeep={() => setRemoving(null)}
          actLabel="删除"
          onAct={() => void remove(removing)}
          danger
          busy={busy}
        />
      )}
      {working && (
        <CertTypeEditor
          original={original}
          working={working}
          onChange={setWorking}
          onClose={() => setWorking(null)}
          newFieldName={newFieldName}
          onNewFieldNameChange={setNewFieldName}
          newFieldType={newFieldType}
          onNewFieldTypeChange={setNewFieldType}
        />
      )}
    </div>
  );
}
