import { useEffect, useState } from 'react';
import { AskDialog } from '../../components/AskDialog';
import { Modal } from '../../components/Modal';
import { ImageOff, ImagePlus, Trash2, X } from '../../lib/icons';
import { ignoreFailure } from '../../lib/ignore';
import type { CertInstance } from '../../lib/types';
import { photoStore } from './photoStore';
import { ImageFileButton } from './ImageFileButton';
import { fileBytes } from './recognition';

/**
 * The picture opened over the window, fitted to it; Esc or a click closes it. Like every dialog it
 * holds the focus while open (on its close button) and gives it back to the thumbnail after.
 */
function PhotoOverlay({ src, onClose }: { src: string; onClose(): void }) {
  return (
    <Modal onEscape={onClose}>
      <div
        className="photo-overlay"
        role="dialog"
        aria-modal="true"
        aria-label="照片"
        onClick={onClose}
      >
        <img src={src} alt="证件照片" className="photo-full" />
        <button type="button" className="photo-overlay-close" aria-label="关闭照片" onClick={onClose}>
          <X size={20} />
        </button>
      </div>
    </Modal>
  );
}

/** A certificate's pictures in the detail view: thumbnails in order, add, open, delete. */
export function CertPhotos({ cert }: { cert: CertInstance }) {
  const thumbnails = photoStore((s) => s.thumbnails);
  const [opened, setOpened] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const images = [...cert.images].sort((a, b) => a.sortOrder - b.sortOrder);

  useEffect(() => {
    for (const image of cert.images) ignoreFailure(photoStore.getState().loadThumbnail(image.id));
  }, [cert.images]);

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

  async function open(imageId: string) {
    try {
      setOpened(await photoStore.getState().openImage(imageId));
    } catch {
      // Reported as a notice.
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
      {opened && <PhotoOverlay src={opened} onClose={() => setOpened(null)} />}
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
