import { create } from 'zustand';
import { toBase64 } from '../../lib/base64';
import { CoreError } from '../../lib/invoke';
import { notifyFailure, reported } from '../../lib/notices';
import type { CertImage, CertInstance, FieldMatchResult, OcrResult } from '../../lib/types';
import * as api from './api';
import { certStore } from './certStore';
import { MAX_IMAGE_BYTES } from './recognition';

/** A thumbnail's data URL, or 'unavailable' when its picture does not open (another account's key). */
export type Thumbnail = string | 'unavailable';

export interface PhotoState {
  thumbnails: Record<string, Thumbnail>;
  recognize(bytes: number[]): Promise<OcrResult>;
  matchFields(ocrText: string, typeId: string): Promise<FieldMatchResult>;
  matchQuietly(ocrText: string, typeId: string): Promise<FieldMatchResult | null>;
  addImage(certId: string, bytes: number[], ocrText: string | null): Promise<CertImage>;
  deleteImage(certId: string, imageId: string): Promise<void>;
  loadThumbnail(imageId: string): Promise<void>;
  openImage(imageId: string): Promise<string>;
}

// Failures filed by action: a later success removes them.
const RECOGNITION = 'recognition';
const PHOTO = 'photo';

/** Refused here as the core would refuse it, without sending 20 MB over the bridge. */
function tooLarge(bytes: number[], action: string): boolean {
  if (bytes.length <= MAX_IMAGE_BYTES) return false;
  notifyFailure(new CoreError('too_large', `图片超过 ${MAX_IMAGE_BYTES / 1024 / 1024} MB`), action);
  return true;
}

/** Puts the certificate's new picture list into the loaded certificates. */
function setImages(certId: string, images: (old: CertImage[]) => CertImage[]) {
  const update = (c: CertInstance) => (c.id === certId ? { ...c, images: images(c.images) } : c);
  certStore.setState((s) => ({
    certs: s.certs.map(update),
    selectedCert: s.selectedCert ? update(s.selectedCert) : null,
  }));
}

export const photoStore = create<PhotoState>()((set, get) => ({
  thumbnails: {},

  async recognize(bytes) {
    if (tooLarge(bytes, RECOGNITION)) throw 'too large';
    return reported(
      api.ocrRecognize({ imageBytes: toBase64(bytes) }),
      undefined,
      RECOGNITION,
    );
  },

  matchFields(ocrText, typeId) {
    return reported(
      api.ocrMatchFields({ ocrText, typeId }),
      undefined,
      RECOGNITION,
    );
  },

  // Used only to look for a better-fitting type: a failure means no suggestion, not an error
  // the person has to deal with.
  async matchQuietly(ocrText, typeId) {
    try {
      return await api.ocrMatchFields({ ocrText, typeId });
    } catch {
      return null;
    }
  },

  async addImage(certId, bytes, ocrText) {
    if (tooLarge(bytes, PHOTO)) throw 'too large';
    const image = await reported(
      api.addCertImage({
        instanceId: certId,
        imageBytes: toBase64(bytes),
        ocrText,
      }),
      '照片已保存',
      PHOTO,
    );
    setImages(certId, (old) => [...old.filter((i) => i.id !== image.id), image]);
    return image;
  },

  async deleteImage(certId, imageId) {
    await reported(api.deleteCertImage({ imageId }), '照片已删除');
    setImages(certId, (old) => old.filter((i) => i.id !== imageId));
    set((s) => {
      const thumbnails = { ...s.thumbnails };
      delete thumbnails[imageId];
      return { thumbnails };
    });
  },

  // A thumbnail that does not open is shown as a placeholder in its place, which is its report:
  // a notice per picture would repeat the same sentence for every picture of the certificate.
  async loadThumbnail(imageId) {
    if (Object.hasOwn(get().thumbnails, imageId)) return;
    let thumbnail: Thumbnail;
    try {
      thumbnail = await api.getCertImage({ imageId, thumbnail: true });
    } catch {
      thumbnail = 'unavailable';
    }
    set((s) => ({ thumbnails: { ...s.thumbnails, [imageId]: thumbnail } }));
  },

  openImage(imageId) {
    return reported(api.getCertImage({ imageId, thumbnail: false }));
  },
}));
