// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { CertFieldValue, CertImage, CertInstance, FieldMatchResult, OcrResult } from '../../lib/types';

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
}): Promise<CertImage> {
  return invokeCommand<CertImage>('add_cert_image', args);
}

/** `get_cert_image` */
export function getCertImage(args: { imageId: string; thumbnail: boolean }): Promise<string> {
  return invokeCommand<string>('get_cert_image', args);
}

/** `delete_cert_image` */
export function deleteCertImage(args: { imageId: string }): Promise<null> {
  return invokeCommand<null>('delete_cert_image', args);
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
}): Promise<FieldMatchResult> {
  return invokeCommand<FieldMatchResult>('ocr_match_fields', args);
}

/** `read_clipboard_image` */
export function readClipboardImage(): Promise<number[] | null> {
  return invokeCommand<number[] | null>('read_clipboard_image', {});
}
