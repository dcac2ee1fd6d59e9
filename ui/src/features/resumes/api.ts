// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { ImageCrop, Resume, ResumeBlock, ResumeCertField, ResumeEntry, ResumeHeader, ResumePhoto, ResumePreview, ResumeStyle } from '../../lib/types';

/** `list_resumes` */
export function listResumes(): Promise<Resume[]> {
  return invokeCommand<Resume[]>('list_resumes', {});
}

/** `create_resume` */
export function createResume(args: { title: string; templateId: string }): Promise<Resume> {
  return invokeCommand<Resume>('create_resume', args);
}

/** `update_resume` */
export function updateResume(args: { resumeId: string; title: string }): Promise<Resume> {
  return invokeCommand<Resume>('update_resume', args);
}

/** `delete_resume` */
export function deleteResume(args: { resumeId: string }): Promise<null> {
  return invokeCommand<null>('delete_resume', args);
}

/** `update_resume_block` */
export function updateResumeBlock(args: {
  blockId: string;
  content: string;
}): Promise<ResumeBlock> {
  return invokeCommand<ResumeBlock>('update_resume_block', args);
}

/** `set_resume_block_visible` */
export function setResumeBlockVisible(args: {
  blockId: string;
  visible: boolean;
}): Promise<ResumeBlock> {
  return invokeCommand<ResumeBlock>('set_resume_block_visible', args);
}

/** `link_cert_to_resume` */
export function linkCertToResume(args: { resumeId: string; certId: string }): Promise<null> {
  return invokeCommand<null>('link_cert_to_resume', args);
}

/** `unlink_cert_from_resume` */
export function unlinkCertFromResume(args: { resumeId: string; certId: string }): Promise<null> {
  return invokeCommand<null>('unlink_cert_from_resume', args);
}

/** `sync_cert_to_resume` */
export function syncCertToResume(args: { resumeId: string; certId: string }): Promise<null> {
  return invokeCommand<null>('sync_cert_to_resume', args);
}

/** `export_resume_pdf` */
export function exportResumePdf(args: { resumeId: string; htmlContent: string }): Promise<string> {
  return invokeCommand<string>('export_resume_pdf', args);
}

/** `export_resume_as_pdf` */
export function exportResumeAsPdf(args: { resumeId: string }): Promise<string> {
  return invokeCommand<string>('export_resume_as_pdf', args);
}

/** `set_resume_header` */
export function setResumeHeader(args: { resumeId: string; header: ResumeHeader }): Promise<Resume> {
  return invokeCommand<Resume>('set_resume_header', args);
}

/** `suggest_resume_header` */
export function suggestResumeHeader(args: { resumeId: string }): Promise<ResumeHeader> {
  return invokeCommand<ResumeHeader>('suggest_resume_header', args);
}

/** `set_resume_photo` */
export function setResumePhoto(args: {
  resumeId: string;
  imageBytes: string;
  crop: ImageCrop;
}): Promise<Resume> {
  return invokeCommand<Resume>('set_resume_photo', args);
}

/** `get_resume_photo` */
export function getResumePhoto(args: { resumeId: string }): Promise<ResumePhoto | null> {
  return invokeCommand<ResumePhoto | null>('get_resume_photo', args);
}

/** `remove_resume_photo` */
export function removeResumePhoto(args: { resumeId: string }): Promise<Resume> {
  return invokeCommand<Resume>('remove_resume_photo', args);
}

/** `set_resume_style` */
export function setResumeStyle(args: { resumeId: string; style: ResumeStyle }): Promise<Resume> {
  return invokeCommand<Resume>('set_resume_style', args);
}

/** `add_resume_section` */
export function addResumeSection(args: {
  resumeId: string;
  title: string;
  kind: string;
}): Promise<Resume> {
  return invokeCommand<Resume>('add_resume_section', args);
}

/** `rename_resume_section` */
export function renameResumeSection(args: { blockId: string; title: string }): Promise<Resume> {
  return invokeCommand<Resume>('rename_resume_section', args);
}

/** `move_resume_section` */
export function moveResumeSection(args: { blockId: string; toIndex: number }): Promise<Resume> {
  return invokeCommand<Resume>('move_resume_section', args);
}

/** `delete_resume_section` */
export function deleteResumeSection(args: { blockId: string }): Promise<Resume> {
  return invokeCommand<Resume>('delete_resume_section', args);
}

/** `convert_resume_section_to_entries` */
export function convertResumeSectionToEntries(args: { blockId: string }): Promise<Resume> {
  return invokeCommand<Resume>('convert_resume_section_to_entries', args);
}

/** `add_resume_entry` */
export function addResumeEntry(args: {
  blockId: string;
  entry: ResumeEntry;
  index?: number | null;
}): Promise<Resume> {
  return invokeCommand<Resume>('add_resume_entry', args);
}

/** `update_resume_entry` */
export function updateResumeEntry(args: { entryId: string; entry: ResumeEntry }): Promise<Resume> {
  return invokeCommand<Resume>('update_resume_entry', args);
}

/** `move_resume_entry` */
export function moveResumeEntry(args: { entryId: string; toIndex: number }): Promise<Resume> {
  return invokeCommand<Resume>('move_resume_entry', args);
}

/** `delete_resume_entry` */
export function deleteResumeEntry(args: { entryId: string }): Promise<Resume> {
  return invokeCommand<Resume>('delete_resume_entry', args);
}

/** `list_resume_cert_fields` */
export function listResumeCertFields(args: {
  resumeId: string;
  certId: string;
}): Promise<ResumeCertField[]> {
  return invokeCommand<ResumeCertField[]>('list_resume_cert_fields', args);
}

/** `set_resume_cert_fields` */
export function setResumeCertFields(args: {
  resumeId: string;
  certId: string;
  fieldIds?: string[] | null;
}): Promise<Resume> {
  return invokeCommand<Resume>('set_resume_cert_fields', args);
}

/** `preview_resume` */
export function previewResume(args: { resumeId: string }): Promise<ResumePreview> {
  return invokeCommand<ResumePreview>('preview_resume', args);
}

/** `export_resume_document` */
export function exportResumeDocument(args: { resumeId: string; format: string }): Promise<string> {
  return invokeCommand<string>('export_resume_document', args);
}

/** `export_resume_json` */
export function exportResumeJson(args: { resumeId: string }): Promise<string> {
  return invokeCommand<string>('export_resume_json', args);
}

/** `import_resume_json` */
export function importResumeJson(args: { jsonBytes: string }): Promise<Resume> {
  return invokeCommand<Resume>('import_resume_json', args);
}

/** `open_exported_file` */
export function openExportedFile(args: { path: string }): Promise<null> {
  return invokeCommand<null>('open_exported_file', args);
}

/** `reveal_exported_file` */
export function revealExportedFile(args: { path: string }): Promise<null> {
  return invokeCommand<null>('reveal_exported_file', args);
}
