import { resetOnLock } from '../../lib/lockReset';
import { create } from 'zustand';
import { toBase64 } from '../../lib/base64';
import { CoreError } from '../../lib/invoke';
import { ignoreFailure } from '../../lib/ignore';
import { notifyFailure, notifySuccess, reported } from '../../lib/notices';
import type {
  CertImage,
  CertInstance,
  CopyRedaction,
  CopySize,
  FieldMatchResult,
  ImagePoint,
  LineSpan,
  OcrResult,
} from '../../lib/types';
import * as resumesApi from '../resumes/api';
import * as api from './api';
import { certStore } from './certStore';
import { MAX_IMAGE_BYTES } from './recognition';

/** A thumbnail's data URL, or 'unavailable' when its picture does not open (another account's key). */
export type Thumbnail = string | 'unavailable';

export interface PhotoState {
  thumbnails: Record<string, Thumbnail>;
  recognize(bytes: number[]): Promise<OcrResult>;
  /** `uncertain`: the characters of the text's lines the recogniser was unsure of. */
  matchFields(ocrText: string, typeId: string, uncertain?: LineSpan[]): Promise<FieldMatchResult>;
  matchQuietly(ocrText: string, typeId: string, uncertain?: LineSpan[]): Promise<FieldMatchResult | null>;
  /**
   * `rotation`: the clockwise turn recognition found the document needs (its scan starts so).
   * Without it (no recognition ran), the recogniser is asked for the turn once the scan is made.
   */
  addImage(certId: string, bytes: number[], ocrText: string | null, rotation?: number): Promise<CertImage>;
  deleteImage(certId: string, imageId: string): Promise<void>;
  loadThumbnail(imageId: string): Promise<void>;
  /** The scan (the original while it has none), or the original itself. */
  openImage(imageId: string, original?: boolean): Promise<string>;
  /** Has the picture's scan made in the background when it has none yet. */
  scanImage(certId: string, imageId: string): Promise<void>;
  /** Has the scan turned upright when the recogniser finds its text stands sideways or upside down. */
  standUpright(certId: string, imageId: string): Promise<void>;
  /** Makes the scan again from the original, between `corners`, turned by `rotation`. */
  setCorners(certId: string, imageId: string, corners: ImagePoint[], rotation: number): Promise<CertImage>;
  setSide(certId: string, imageId: string, side: string): Promise<void>;
  recentPurposes(): Promise<string[]>;
  exportCopy(request: CopyRequest): Promise<string>;
}

export interface CopyRequest {
  instanceId: string;
  imageIds: string[];
  purpose: string;
  format: 'pdf' | 'png';
  redactions: CopyRedaction[];
  /** Absent: the size the type prints at (and none for pictures). */
  size?: CopySize;
}

/** The purpose line a copy carries when none is typed. */
export const DEFAULT_PURPOSE = '仅供____使用，他用无效';

// Scans being made, by picture, so that one is asked for once at a time and a caller can wait for
// the one under way.
const scanning = new Map<string, Promise<void>>();

/** Opening an exported copy or its folder, through the desktop's default handler. */
function openActions(path: string) {
  return [
    {
      label: '打开文件',
      run: () => ignoreFailure(reported(resumesApi.openExportedFile({ path }))),
    },
    {
      label: '打开所在文件夹',
      run: () => ignoreFailure(reported(resumesApi.revealExportedFile({ path }))),
    },
  ];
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

  matchFields(ocrText, typeId, uncertain) {
    return reported(
      api.ocrMatchFields(uncertain ? { ocrText, typeId, uncertain } : { ocrText, typeId }),
      undefined,
      RECOGNITION,
    );
  },

  // Used only to look for a better-fitting type: a failure means no suggestion, not an error
  // the person has to deal with.
  async matchQuietly(ocrText, typeId, uncertain) {
    try {
      return await api.ocrMatchFields(uncertain ? { ocrText, typeId, uncertain } : { ocrText, typeId });
    } catch {
      return null;
    }
  },

  async addImage(certId, bytes, ocrText, rotation) {
    if (tooLarge(bytes, PHOTO)) throw 'too large';
    const image = await reported(
      api.addCertImage({
        instanceId: certId,
        imageBytes: toBase64(bytes),
        ocrText,
        rotation: rotation ?? 0,
      }),
      '照片已保存',
      PHOTO,
    );
    setImages(certId, (old) => [...old.filter((i) => i.id !== image.id), image]);
    // The scan is made in the background: the dialog that added the picture never waits for it.
    // Without recognition nothing has said which way the document stands: once the scan is shown,
    // the recogniser is asked for that alone.
    const scanned = image.hasScan ? Promise.resolve() : get().scanImage(certId, image.id);
    ignoreFailure(rotation === undefined ? scanned.then(() => get().standUpright(certId, image.id)) : scanned);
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

  openImage(imageId, original = false) {
    return reported(
      api.getCertImage(
        original ? { imageId, thumbnail: false, variant: 'original' } : { imageId, thumbnail: false },
      ),
    );
  },

  // A scan that cannot be made leaves the original shown in its place: no notice for it.
  scanImage(certId, imageId) {
    const underWay = scanning.get(imageId);
    if (underWay) return underWay;
    const made = (async () => {
      try {
        replaceImage(certId, await api.scanCertImage({ imageId }));
      } finally {
        scanning.delete(imageId);
      }
    })();
    scanning.set(imageId, made);
    return made;
  },

  // A failure leaves the scan as it is: no notice for it.
  async standUpright(certId, imageId) {
    const image = await api.uprightCertImage({ imageId });
    if (image.rotation !== 0) replaceImage(certId, image);
  },

  async setCorners(certId, imageId, corners, rotation) {
    const image = await reported(api.setCertImageCorners({ imageId, corners, rotation }), '扫描件已更新');
    replaceImage(certId, image);
    return image;
  },

  async setSide(certId, imageId, side) {
    const image = await reported(api.setCertImageSide({ imageId, side }));
    setImages(certId, (old) => old.map((i) => (i.id === image.id ? image : i)));
  },

  async recentPurposes() {
    try {
      return await api.listCopyPurposes();
    } catch {
      return [];
    }
  },

  async exportCopy(request) {
    const path = await reported(api.exportCertCopy({ ...request }));
    notifySuccess(`已导出到 ${path}`, { actions: openActions(path), key: 'export' });
    return path;
  },
}));

/** Puts a changed picture in its place and has its thumbnail (now the new scan's) read again. */
function replaceImage(certId: string, image: CertImage) {
  setImages(certId, (old) => old.map((i) => (i.id === image.id ? image : i)));
  photoStore.setState((s) => {
    const thumbnails = { ...s.thumbnails };
    delete thumbnails[image.id];
    return { thumbnails };
  });
  ignoreFailure(photoStore.getState().loadThumbnail(image.id));
}

// What this store holds of opened data goes when the vault locks.
resetOnLock(photoStore);
