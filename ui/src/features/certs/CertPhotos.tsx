import { useEffect, useState } from 'react';
import { AskDialog } from '../../components/AskDialog';
import { Modal } from '../../components/Modal';
import { ImageOff, ImagePlus, Trash2, X } from '../../lib/icons';
import { ignoreFailure } from '../../lib/ignore';
import type { CertInstance, ImagePoint } from '../../lib/types';
import { CornerEditor } from './CornerEditor';
import { photoStore } from './photoStore';
import { ImageFileButton } from './ImageFileButton';
import { fileBytes } from './recognition';

/** How a picture's side is named: 正面, 反面, 第 N 页. */
export function sideLabel(side: string): string {
  if (side === 'front') return '正面';
  if (side === 'back') return '反面';
  if (side.startsWith('page:')) return `第 ${side.slice(5)} 页`;
  return '';
}

const SIDES = ['', 'front', 'back', 'page:1', 'page:2', 'page:3', 'page:4', 'page:5'];

interface Opened {
  imageId: string;
  src: string;
  original: boolean;
}

/**
 * The picture opened over the window, fitted to it: its scan, or the original on "查看原图"; Esc
 * or a click beside the tools closes it. Like every dialog it holds the focus while open (on its
 * close button) and gives it back to the thumbnail after.
 */
function PhotoOverlay({
  opened,
  onToggle,
  onAdjust,
  onClose,
}: {
  opened: Opened;
  onToggle(): void;
  onAdjust(): void;
  onClose(): void;
}) {
  return (
    <Modal onEscape={onClose}>
      <div
        className="photo-overlay"
        role="dialog"
        aria-modal="true"
        aria-label="照片"
        onClick={onClose}
      >
        <img src={opened.src} alt={opened.original ? '证件照片原图' : '证件照片'} className="photo-full" />
        <div className="photo-overlay-tools" onClick={(e) => e.stopPropagation()}>
          <button type="button" className="btn-secondary" onClick={onToggle}>
            {opened.original ? '查看扫描件' : '查看原图'}
          </button>
          <button type="button" className="btn-secondary" onClick={onAdjust}>
            调整边角
          </button>
        </div>
        <button type="button" className="photo-overlay-close" aria-label="关闭照片" autoFocus onClick={onClose}>
          <X size={20} />
        </button>
      </div>
    </Modal>
  );
}

/** A certificate's pictures in the detail view: thumbnails in order, add, open, delete. */
export function CertPhotos({ cert }: { cert: CertInstance }) {
  const thumbnails = photoStore((s) => s.thumbnails);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [adjusting, setAdjusting] = useState<{ imageId: string; src: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const images = [...cert.images].sort((a, b) => a.sortOrder - b.sortOrder);

  useEffect(() => {
    for (const image of cert.images) {
      ignoreFailure(photoStore.getState().loadThumbnail(image.id));
      // Pictures stored before scans existed get theirs on first view, in the background.
      if (!image.hasScan) ignoreFailure(photoStore.getState().scanImage(cert.id, image.id));
    }
  }, [cert.id, cert.images]);

  async function add(file: File) {
    setAdding(true);
    try {
      await photoStore.getState().addImage(cert.id, await fileBytes(file), null);
    } catch {
      // Reported as a notice.
    } finally {
      setAdding(false);
    }
  }

  async function open(imageId: string, original = false) {
    try {
      setOpened({ imageId, src: await photoStore.getState().openImage(imageId, original), original });
    } catch {
      // Reported as a notice.
    }
  }

  async function adjust(imageId: string) {
    try {
      const src = await photoStore.getState().openImage(imageId, true);
      setOpened(null);
      setAdjusting({ imageId, src });
    } catch {
      // Reported as a notice.
    }
  }

  async function saveCorners(imageId: string, corners: ImagePoint[], rotation: number) {
    setSaving(true);
    try {
      await photoStore.getState().setCorners(cert.id, imageId, corners, rotation);
      setAdjusting(null);
    } catch {
      // Reported as a notice; the editor stays open with the corners as they are.
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="photos">
      <div className="photos-header">
        <div className="value-label">照片</div>
        <ImageFileButton
          icon={<ImagePlus size={14} />}
          label="添加照片"
          disabled={adding}
          testId="add-photo-file"
          onFile={(file) => void add(file)}
        />
      </div>
      {images.length > 0 && (
        <ul className="photo-strip">
          {images.map((image, i) => {
            const thumb = thumbnails[image.id];
            return (
              <li key={image.id} className="photo-item" data-testid="photo-thumb">
                {thumb === 'unavailable' ? (
                  <div className="photo-placeholder" title="照片不可用（可能属于另一个账户）">
                    <ImageOff size={20} />
                    <span>照片不可用</span>
                  </div>
                ) : (
                  <button
                    type="button"
                    className="photo-open"
                    aria-label={`查看照片 ${i + 1}`}
                    onClick={() => void open(image.id)}
                  >
                    {thumb ? <img src={thumb} alt={`照片 ${i + 1}`} /> : <span className="photo-loading" />}
                  </button>
                )}
                {thumb !== 'unavailable' && (
                <select
                  className="photo-side"
                  aria-label={`照片 ${i + 1} 是哪一面`}
                  value={image.side}
                  onChange={(e) => ignoreFailure(photoStore.getState().setSide(cert.id, image.id, e.target.value))}
                >
                  {SIDES.map((side) => (
                    <option key={side} value={side}>
                      {side === '' ? '未标记' : sideLabel(side)}
                    </option>
                  ))}
                </select>
                )}
                <button
                  type="button"
                  className="photo-delete"
                  aria-label={`删除照片 ${i + 1}`}
                  onClick={() => setDeleting(image.id)}
                >
                  <Trash2 size={12} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {opened && (
        <PhotoOverlay
          opened={opened}
          onToggle={() => void open(opened.imageId, !opened.original)}
          onAdjust={() => void adjust(opened.imageId)}
          onClose={() => setOpened(null)}
        />
      )}
      {adjusting && (
        <CornerEditor
          src={adjusting.src}
          corners={images.find((i) => i.id === adjusting.imageId)?.corners ?? null}
          rotation={images.find((i) => i.id === adjusting.imageId)?.rotation ?? 0}
          busy={saving}
          onSave={(corners, rotation) => void saveCorners(adjusting.imageId, corners, rotation)}
          onCancel={() => setAdjusting(null)}
        />
      )}
      {deleting && (
        <AskDialog
          title="删除照片"
          text="删除这张照片？删除后无法恢复。"
          keepLabel="取消"
          onKeep={() => setDeleting(null)}
          actLabel="删除"
          danger
          onAct={() => {
            const id = deleting;
            setDeleting(null);
            ignoreFailure(photoStore.getState().deleteImage(cert.id, id));
          }}
        />
      )}
    </div>
  );
}
