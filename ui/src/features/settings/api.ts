// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { AppSettings } from '../../lib/types';
import type { BackupSummary, ImportSummary } from './backupStore';

/** `get_settings` */
export function getSettings(): Promise<AppSettings> {
  return invokeCommand<AppSettings>('get_settings', {});
}

/** `save_settings` */
export function saveSettings(args: { settings: AppSettings }): Promise<null> {
  return invokeCommand<null>('save_settings', args);
}

/** `export_backup` */
export function exportBackup(args: { password: string }): Promise<string> {
  return invokeCommand<string>('export_backup', args);
}

/** `choose_backup_file` */
export function chooseBackupFile(): Promise<string | null> {
  return invokeCommand<string | null>('choose_backup_file', {});
}

/** `inspect_backup` */
export function inspectBackup(args: { path: string; password: string }): Promise<BackupSummary> {
  return invokeCommand<BackupSummary>('inspect_backup', args);
}

/** `import_backup` */
export function importBackup(args: {
  path: string;
  password: string;
  mode: string;
}): Promise<ImportSummary> {
  return invokeCommand<ImportSummary>('import_backup', args);
}
