import { useEffect, useId, useRef, useState } from 'react';
import { Modal } from '../../components/Modal';
import type { CertInstance } from '../../lib/types';
import { sideLabel } from './CertPhotos';
import { CoverEditor } from './CoverEditor';
import { redactionsFor, type CoverBox } from './coverBoxes';
import {
  MAX_LONG_MM,
  MIN_SIDE_MM,
  SIZE_CHOICES,
  customSizeProblem,
  rememberSize,
  rememberedSize,
  sizeRequest,
  type SizePreset,
} from './copySize';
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
 * date, the output and its printed size, and boxes covering parts of the scans; the core draws
 * the watermark, burns the boxes in and writes the file onto the desktop.
 */
export function CopyExportDialog({ cert, onClose }: { cert: CertInstance; onClose(): void }) {
  const id = useId();
  const thumbnails = photoStore((s) => s.thumbnails);
  const images = [...cert.images].sort((a, b) => a.sortOrder - b.sortOrder);
  const [chosen, setChosen] = useState<string[]>(() => defaultCopyPictures(cert));
  const [purpose, setPurpose] = useState(DEFAULT_PURPOSE);
  const [recent, setRecent] = useState<string[]>([]);
  const [format, setFormat] = useState<'pdf' | 'png'>('pdf');
  const [size, setSize] = useState(() => rememberedSize(cert.typeId, cert.typeName));
  const [boxes, setBoxes] = useState<Record<string, CoverBox[]>>({});
  const [coverOpen, setCoverOpen] = useState(false);
  const [coverTarget, setCoverTarget] = useState<string | null>(null);
  const coverPart = useRef<HTMLDivElement>(null);
  const [scans, setScans] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const sizeProblem = size.preset === 'custom' ? customSizeProblem(size.widthMm, size.heightMm) : null;
  // The picture being covered: the one picked, while it is among the chosen ones.
  const covering = coverTarget && chosen.includes(coverTarget) ? coverTarget : (chosen[0] ?? null);
  const boxCount = redactionsFor(boxes, chosen).length;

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

  // The scan of the picture being covered, opened once.
  useEffect(() => {
    if (!coverOpen || !covering || Object.hasOwn(scans, covering)) return;
    let live = true;
    photoStore
      .getState()
      .openImage(covering)
      .then(
        (url) => {
          if (live) setScans((old) => ({ ...old, [covering]: url }));
        },
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [coverOpen, covering, scans]);

  // Opened, the covering part is scrolled into the dialog's view.
  useEffect(() => {
    if (coverOpen) coverPart.current?.scrollIntoView?.({ block: 'nearest' });
  }, [coverOpen]);

  function setPreset(preset: SizePreset) {
    setSize((old) => ({ ...old, preset }));
  }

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
        redactions: redactionsFor(boxes, chosen),
        ...(format === 'pdf' ? { size: sizeRequest(size.preset, size.widthMm, size.heightMm) } : {}),
      });
      rememberSize(cert.typeId, size.preset, size.widthMm, size.heightMm);
      onClose();
    } catch {
      // Reported as a notice; the dialog stays open with the choices made.
      setBusy(false);
    }
  }

  const close = () => {
    if (!busy) onClose();
  };
  const nameOf = (imageId: string) => {
    const index = images.findIndex((i) => i.id === imageId);
    return sideLabel(images[index]?.side ?? '') || `照片 ${index + 1}`;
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
          {format === 'pdf' && (
            <div className="copy-size">
              <label className="field-label" htmlFor={`${id}-size`}>
                打印尺寸
              </label>
              <select
                id={`${id}-size`}
                className="text-input"
                value={size.preset}
                onChange={(e) => setPreset(e.target.value as SizePreset)}
              >
                {SIZE_CHOICES.map((c) => (
                  <option key={c.preset} value={c.preset}>
                    {c.label}
                  </option>
                ))}
              </select>
              {size.preset === 'custom' && (
                <div className="copy-custom-size">
                  <SideInput
                    label="宽"
                    value={size.widthMm}
                    problem={sizeProblem ? `${id}-size-problem` : null}
                    onChange={(widthMm) => setSize((old) => ({ ...old, widthMm }))}
                  />
                  <SideInput
                    label="高"
                    value={size.heightMm}
                    problem={sizeProblem ? `${id}-size-problem` : null}
                    onChange={(heightMm) => setSize((old) => ({ ...old, heightMm }))}
                  />
                </div>
              )}
              {sizeProblem && (
                <p className="field-error" id={`${id}-size-problem`} role="alert">
                  {sizeProblem}
                </p>
              )}
            </div>
          )}
          <div className="copy-cover">
            <button
              type="button"
              className="copy-cover-toggle"
              aria-expanded={coverOpen}
              aria-controls={`${id}-cover`}
              onClick={() => setCoverOpen(!coverOpen)}
            >
              <span aria-hidden="true">{coverOpen ? '▾' : '▸'}</span>
              遮盖（可选）{boxCount > 0 ? `：已画 ${boxCount} 个遮盖框` : ''}
            </button>
            <div id={`${id}-cover`} ref={coverPart} hidden={!coverOpen}>
              {!coverOpen ? null : covering ? (
                <>
                  {chosen.length > 1 && (
                    <div className="copy-cover-pick" role="radiogroup" aria-label="遮盖哪张照片">
                      {chosen.map((imageId) => (
                        <label key={imageId}>
                          <input
                            type="radio"
                            name={`${id}-cover`}
                            checked={covering === imageId}
                            onChange={() => setCoverTarget(imageId)}
                          />
                          {nameOf(imageId)}
                          {(boxes[imageId]?.length ?? 0) > 0 ? `（${boxes[imageId].length}）` : ''}
                        </label>
                      ))}
                    </div>
                  )}
                  <CoverEditor
                    key={covering}
                    src={scans[covering] ?? null}
                    label={nameOf(covering)}
                    boxes={boxes[covering] ?? []}
                    onChange={(next) => setBoxes((old) => ({ ...old, [covering]: next }))}
                  />
                </>
              ) : (
                <p className="cover-hint">先选择要导出的照片。</p>
              )}
            </div>
          </div>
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
            disabled={busy || chosen.length === 0 || (format === 'pdf' && sizeProblem !== null)}
            onClick={() => void run()}
          >
            {busy ? '导出中…' : '导出'}
          </button>
        </div>
      </div>
    </Modal>
  );
}

/** One side of a custom print size, in millimetres; `problem` names the note that explains a bad size. */
function SideInput(props: {
  label: string;
  value: number | undefined;
  problem: string | null;
  onChange: (mm: number) => void;
}) {
  const { label, value, problem, onChange } = props;
  return (
    <label>
      {label}
      <input
        className="text-input"
        type="number"
        min={MIN_SIDE_MM}
        max={MAX_LONG_MM}
        step="0.1"
        value={value === undefined || Number.isNaN(value) ? '' : value}
        aria-invalid={problem !== null}
        aria-describedby={problem ?? undefined}
        onChange={(e) => onChange(e.target.valueAsNumber)}
      />
      mm
    </label>
  );
}
