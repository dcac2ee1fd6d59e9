import { useEffect, useId, useState } from 'react';
import { Modal } from '../../components/Modal';
import type { CertInstance } from '../../lib/types';
import { sideLabel } from './CertPhotos';
import { DEFAULT_PURPOSE, photoStore } from './photoStore';

/** The pictures a copy starts with: the front and back when marked, otherwise all of them. */
export function defaultCopyPictures(cert: CertInstance): string[] {
  const sorted = [...cert.images].sort((a, b) => a.sortOrder - b.sortOrder);
  const sides = ['front', 'back'].flatMap((side) => sorted.filter((i) => i.side === side));
  return (sides.length > 0 ? sides : sorted).map((i) => i.id);
}

function today(): string {
  const d = new Date();
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/**
 * "导出复印件": which pictures, the purpose line written across them (recent ones offered), the
 * date, and the output; the core draws the watermark and writes the PDF onto the desktop.
 */
export function CopyExportDialog({ cert, onClose }: { cert: CertInstance; onClose(): void }) {
  const id = useId();
  const thumbnails = photoStore((s) => s.thumbnails);
  const images = [...cert.images].sort((a, b) => a.sortOrder - b.sortOrder);
  const [chosen, setChosen] = useState<string[]>(() => defaultCopyPictures(cert));
  const [purpose, setPurpose] = useState(DEFAULT_PURPOSE);
  const [recent, setRecent] = useState<string[]>([]);
  const [format, setFormat] = useState<'pdf' | 'png'>('pdf');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    void photoStore
      .getState()
      .recentPurposes()
      .then((list) => {
        if (live) setRecent(list);
      });
    return () => {
      live = false;
    };
  }, []);

  function toggle(imageId: string, on: boolean) {
    // Kept in the pictures' own order.
    const next = new Set(chosen);
    if (on) next.add(imageId);
    else next.delete(imageId);
    setChosen(images.map((i) => i.id).filter((i) => next.has(i)));
  }

  async function run() {
    setBusy(true);
    try {
      await photoStore.getState().exportCopy({
        instanceId: cert.id,
        imageIds: chosen,
        purpose: purpose.trim(),
        format,
        redactions: [],
      });
      onClose();
    } catch {
      // Reported as a notice; the dialog stays open with the choices made.
      setBusy(false);
    }
  }

  const close = () => {
    if (!busy) onClose();
  };
  return (
    <Modal onEscape={close}>
      <div
        className="dialog copy-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-busy={busy}
      >
        <div className="dialog-header">
          <h2 className="dialog-title" id={`${id}-title`}>
            导出复印件
          </h2>
        </div>
        <div className="dialog-body">
          <fieldset className="copy-pictures">
            <legend className="field-label">照片</legend>
            {images.map((image, i) => {
              const thumb = thumbnails[image.id];
              const label = sideLabel(image.side) || `照片 ${i + 1}`;
              return (
                <label key={image.id} className="copy-picture">
                  <input
                    type="checkbox"
                    checked={chosen.includes(image.id)}
                    onChange={(e) => toggle(image.id, e.target.checked)}
                  />
                  {thumb && thumb !== 'unavailable' ? <img src={thumb} alt="" /> : <span className="photo-loading" />}
                  <span>{label}</span>
                </label>
              );
            })}
          </fieldset>
          <div>
            <label className="field-label" htmlFor={`${id}-purpose`}>
              用途（水印文字）
            </label>
            <input
              id={`${id}-purpose`}
              className="text-input"
              type="text"
              maxLength={60}
              list={`${id}-recent`}
              autoFocus
              value={purpose}
              onChange={(e) => setPurpose(e.target.value)}
            />
            <datalist id={`${id}-recent`}>
              {recent.map((p) => (
                <option key={p} value={p} />
              ))}
            </datalist>
          </div>
          <fieldset className="copy-formats">
            <legend className="field-label">输出</legend>
            <label>
              <input type="radio" name={`${id}-format`} checked={format === 'pdf'} onChange={() => setFormat('pdf')} />
              A4 PDF（按证件实际尺寸打印）
            </label>
            <label>
              <input type="radio" name={`${id}-format`} checked={format === 'png'} onChange={() => setFormat('png')} />
              PNG 图片（每张照片一个文件）
            </label>
          </fieldset>
          <div className="copy-facts">
            <span>日期：{today()}</span>
          </div>
        </div>
        <div className="dialog-footer">
          <button type="button" className="btn-secondary" disabled={busy} onClick={close}>
            取消
          </button>
          <button
            type="button"
            className="btn-primary"
            disabled={busy || chosen.length === 0}
            onClick={() => void run()}
          >
            {busy ? '导出中…' : '导出'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
