// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { Resume, ResumeBlock } from '../../lib/types';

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

/** `open_exported_file` */
export function openExportedFile(args: { path: string }): Promise<null> {
  return invokeCommand<null>('open_exported_file', args);
}

/** `reveal_exported_file` */
export function revealExportedFile(args: { path: string }): Promise<null> {
  return invokeCommand<null>('reveal_exported_file', args);
}
