// Records exchanged with the core over the command bridge (camelCase JSON forms).

export interface CertFieldDef {
  id: string;
  fieldName: string;
  fieldType: string;
  optionsJson: string | null;
  sortOrder: number;
  isEncrypted: boolean;
  /** Other names recognition finds the field by, such as its name before a rename. */
  aliases?: string[];
}

export interface CertType {
  id: string;
  name: string;
  icon: string;
  isPreset: boolean;
  fields: CertFieldDef[];
  createdAt: string;
  updatedAt: string;
}

export interface CertFieldValue {
  id: string;
  fieldId: string;
  valueText: string;
  isEncrypted: boolean;
}

/** A point of a picture as fractions of its width and height (0..1). */
export interface ImagePoint {
  x: number;
  y: number;
}

export interface CertImage {
  id: string;
  instanceId: string;
  filePath: string;
  thumbnailPath: string;
  ocrText: string | null;
  sortOrder: number;
  /** Whether its flat scan is made (shown instead of the original). */
  hasScan: boolean;
  /** The document's corners in the original, clockwise from its top-left; null before the scan. */
  corners: ImagePoint[] | null;
  /** Clockwise quarter turns of the scan, in degrees. */
  rotation: number;
  /** 'front', 'back', 'page:N' or '' (not marked). */
  side: string;
}

/** A part of a scan covered with a solid box in an exported copy, in fractions of the scan. */
export interface CopyRedaction {
  imageId: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The printed size of a copy's pictures; the sides in millimetres for 'custom' only. */
export interface CopySize {
  preset: 'card' | 'passport' | 'a5' | 'fit' | 'custom';
  widthMm: number | null;
  heightMm: number | null;
}

export interface CertInstance {
  id: string;
  typeId: string;
  typeName: string;
  name: string;
  notes: string;
  fieldValues: CertFieldValue[];
  images: CertImage[];
  isDeleted: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface ResumeBlock {
  id: string;
  resumeId: string;
  blockType: string;
  title: string;
  contentJson: string;
  sortOrder: number;
  isVisible: boolean;
  /** 'text': written as free text (contentJson); 'entries': dated entries. */
  kind: 'text' | 'entries';
  entries: ResumeEntry[];
}

export type ResumeBlockKind = ResumeBlock['kind'];

/** One dated entry of a section: a school, a job, a project. Months are "YYYY-MM" or "". */
export interface ResumeEntry {
  id: string;
  start: string;
  end: string;
  /** Still going on: the end shows as 至今. */
  current: boolean;
  organisation: string;
  role: string;
  location: string;
  bullets: string[];
}

export interface ResumeLink {
  label: string;
  url: string;
}

/** The name-and-contact block at the top of the résumé. */
export interface ResumeHeader {
  name: string;
  targetRole: string;
  phone: string;
  email: string;
  city: string;
  links: ResumeLink[];
  hasPhoto: boolean;
}

/** How the résumé is laid out: template, accent colour "#rrggbb", body size in points. */
export interface ResumeStyle {
  templateId: 'clean' | 'sidebar' | 'classic';
  accent: string;
  fontSize: number;
  onePage: boolean;
}

export type ResumeTemplateId = ResumeStyle['templateId'];

/** Which of a linked certificate's fields the résumé shows. */
export interface ResumeCertLink {
  certId: string;
  fieldIds: string[];
}

/** A field a linked certificate can show, and whether it is chosen. */
export interface ResumeCertField {
  fieldId: string;
  name: string;
  chosen: boolean;
}

/** The rendered résumé: one PNG data URL a page; `fits` is false when 压缩到一页 could not. */
export interface ResumePreview {
  pages: string[];
  fits: boolean;
  pageCount: number;
}

/** The part of a picture to keep, in pixels of the picture as shown (upright). */
export interface ImageCrop {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A résumé's photo as the page shows it. */
export interface ResumePhoto {
  dataUrl: string;
}

export interface Resume {
  id: string;
  title: string;
  templateId: string;
  status: string;
  blocks: ResumeBlock[];
  linkedCerts: string[];
  createdAt: string;
  updatedAt: string;
  header: ResumeHeader;
  style: ResumeStyle;
  certLinks: ResumeCertLink[];
}

export interface UserInfo {
  id: string;
  phone: string;
  nickname: string;
}

export interface AppSettings {
  theme: string;
  language: string;
  masterPasswordSet: boolean;
}

/** A rectangle in pixels of a picture as it is shown, from its top-left corner. */
export interface PixelBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A run of characters of a text, counted in Unicode code points (a Chinese character is one). */
export interface CharSpan {
  start: number;
  length: number;
}

/** A run of characters of one line of recognised text (lines counted from 0). */
export interface LineSpan {
  line: number;
  start: number;
  length: number;
}

export interface OcrBlock {
  text: string;
  confidence: number;
  x: number;
  y: number;
  width: number;
  height: number;
  /** Where the line was read, in pixels of the picture as shown; null when unknown. */
  box?: PixelBox | null;
  /** The characters the recogniser was unsure of; absent when it did not say. */
  uncertain?: CharSpan[] | null;
}

/** Why a photo does not read reliably, as the recogniser judged it. */
export type OcrQualityReason = 'blurred' | 'too_dark' | 'too_small' | 'no_document';

export interface OcrQuality {
  ok: boolean;
  reason: OcrQualityReason;
}

export interface OcrResult {
  text: string;
  confidence: number;
  blocks: OcrBlock[];
  /** The size of the picture as shown, which the blocks' boxes refer to; 0 when unknown. */
  imageWidth?: number;
  imageHeight?: number;
  /** Present when the photo does not read reliably: what was read may be incomplete or wrong. */
  quality?: OcrQuality | null;
  /** Clockwise degrees (0, 90, 180, 270) the picture turns for its text to stand upright. */
  rotation?: number;
}

export interface FieldMatch {
  fieldId: string;
  fieldName: string;
  matchedText: string;
  confidence: number;
  /** The line of the recognised text the value was read from, from 0. */
  line?: number;
  /** The characters of `matchedText` the recogniser was unsure of; absent when not known. */
  uncertain?: CharSpan[] | null;
  /** Added by the page: where that line was read on the photo, when known. */
  box?: PixelBox | null;
}

export interface FieldMatchResult {
  matches: FieldMatch[];
  unmatchedText: string[];
}
