// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { CertFieldValue, CertImage, CertInstance, CopyRedaction, CopySize, FieldMatchResult, ImagePoint, LineSpan, OcrResult } from '../../lib/types';

/** `list_certs` */
export function listCerts(args: {
  typeId?: string | null;
  keyword?: string | null;
}): Promise<CertInstance[]> {
  return invokeCommand<CertInstance[]>('list_certs', args);
}

/** `create_cert` */
export function createCert(args: {
  typeId: string;
  name: string;
  notes: string;
  values: CertFieldValue[];
}): Promise<CertInstance> {
  return invokeCommand<CertInstance>('create_cert', args);
}

/** `update_cert` */
export function updateCert(args: {
  id: string;
  name: string;
  notes: string;
  values: CertFieldValue[];
}): Promise<CertInstance> {
  return invokeCommand<CertInstance>('update_cert', args);
}

/** `delete_cert` */
export function deleteCert(args: { id: string }): Promise<null> {
  return invokeCommand<null>('delete_cert', args);
}

/** `add_cert_image` */
export function addCertImage(args: {
  instanceId: string;
  imageBytes: string;
  ocrText?: string | null;
  rotation?: number | null;
}): Promise<CertImage> {
  return invokeCommand<CertImage>('add_cert_image', args);
}

/** `get_cert_image` */
export function getCertImage(args: {
  imageId: string;
  thumbnail: boolean;
  variant?: string | null;
}): Promise<string> {
  return invokeCommand<string>('get_cert_image', args);
}

/** `delete_cert_image` */
export function deleteCertImage(args: { imageId: string }): Promise<null> {
  return invokeCommand<null>('delete_cert_image', args);
}

/** `scan_cert_image` */
export function scanCertImage(args: { imageId: string }): Promise<CertImage> {
  return invokeCommand<CertImage>('scan_cert_image', args);
}

/** `upright_cert_image` */
export function uprightCertImage(args: { imageId: string }): Promise<CertImage> {
  return invokeCommand<CertImage>('upright_cert_image', args);
}

/** `set_cert_image_corners` */
export function setCertImageCorners(args: {
  imageId: string;
  corners: ImagePoint[];
  rotation: number;
}): Promise<CertImage> {
  return invokeCommand<CertImage>('set_cert_image_corners', args);
}

/** `set_cert_image_side` */
export function setCertImageSide(args: { imageId: string; side: string }): Promise<CertImage> {
  return invokeCommand<CertImage>('set_cert_image_side', args);
}

/** `export_cert_copy` */
export function exportCertCopy(args: {
  instanceId: string;
  imageIds?: string[] | null;
  purpose: string;
  format: string;
  redactions?: CopyRedaction[] | null;
  size?: CopySize | null;
}): Promise<string> {
  return invokeCommand<string>('export_cert_copy', args);
}

/** `list_copy_purposes` */
export function listCopyPurposes(): Promise<string[]> {
  return invokeCommand<string[]>('list_copy_purposes', {});
}

/** `ocr_recognize` */
export function ocrRecognize(args: {
  imagePath?: string | null;
  imageBytes?: string | null;
}): Promise<OcrResult> {
  return invokeCommand<OcrResult>('ocr_recognize', args);
}

/** `ocr_match_fields` */
export function ocrMatchFields(args: {
  ocrText: string;
  typeId: string;
  uncertain?: LineSpan[] | null;
}): Promise<FieldMatchResult> {
  return invokeCommand<FieldMatchResult>('ocr_match_fields', args);
}

/** `read_clipboard_image` */
export function readClipboardImage(): Promise<number[] | null> {
  return invokeCommand<number[] | null>('read_clipboard_image', {});
}
