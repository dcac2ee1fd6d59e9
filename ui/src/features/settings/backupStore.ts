import { resetOnLock } from '../../lib/lockReset';
import { create } from 'zustand';
import * as api from './api';
import { notifySuccess, reported } from '../../lib/notices';

// Encrypted backups: export to the desktop folder, look inside a file, restore from it.
// Passwords are passed straight to the core and never kept in the store.

export interface RecordCounts {
  types: number;
  certs: number;
  images: number;
  resumes: number;
}

export interface BackupSummary {
  formatVersion: number;
  createdAt: string;
  appVersion: string;
  contents: RecordCounts;
  deletedCerts: number;
  settings: number;
  unreadableValues: number;
  /** Pictures that could not be opened when the backup was made; they are not in it. */
  unreadableImages: number;
  /** What this data folder holds now. */
  local: RecordCounts;
  /** Of the local records, those the backup lacks: a replace loses them for good. */
  localOnly: RecordCounts;
}

export interface Tally extends RecordCounts {
  settings: number;
}

export interface ImportSummary {
  mode: 'merge' | 'replace';
  added: Tally;
  kept: Tally;
  removed: Tally;
}

export type ImportMode = 'merge' | 'replace';

export interface BackupState {
  busy: boolean;
  /** The file chosen for a restore, its summary once the password opened it. */
  chosenPath: string | null;
  summary: BackupSummary | null;
  exportBackup(password: string): Promise<string>;
  chooseFile(): Promise<string | null>;
  inspect(password: string): Promise<BackupSummary>;
  importBackup(password: string, mode: ImportMode): Promise<ImportSummary>;
  reset(): void;
}

export function countsText(c: RecordCounts): string {
  return `证件类型 ${c.types} 个、证件 ${c.certs} 份、图片 ${c.images} 张、简历 ${c.resumes} 份`;
}

function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export const backupStore = create<BackupState>()((set, get) => {
  // Runs one command with the busy flag up, whatever its outcome.
  async function busyWhile<T>(work: () => Promise<T>): Promise<T> {
    set({ busy: true });
    try {
      return await work();
    } finally {
      set({ busy: false });
    }
  }

  return {
    busy: false,
    chosenPath: null,
    summary: null,

    exportBackup(password) {
      return busyWhile(async () => {
        const path = await reported(api.exportBackup({ password }));
        notifySuccess(`备份已保存到桌面：${fileName(path)}`);
        return path;
      });
    },

    async chooseFile() {
      const path = await reported(api.chooseBackupFile());
      if (path) set({ chosenPath: path, summary: null });
      return path;
    },

    inspect(password) {
      const path = get().chosenPath;
      if (!path) return Promise.reject('请先选择备份文件');
      return busyWhile(async () => {
        const summary = await reported(
          api.inspectBackup({ path, password }),
        );
        set({ summary });
        return summary;
      });
    },

    importBackup(password, mode) {
      const path = get().chosenPath;
      if (!path) return Promise.reject('请先选择备份文件');
      return busyWhile(async () => {
        const result = await reported(
          api.importBackup({ path, password, mode }),
        );
        const verb = mode === 'merge' ? '已合并备份' : '已用备份替换本机数据';
        notifySuccess(`${verb}：新增${countsText(result.added)}`);
        set({ chosenPath: null, summary: null });
        return result;
      });
    },

    reset() {
      set({ chosenPath: null, summary: null, busy: false });
    },
  };
});

// What this store holds of opened data goes when the vault locks.
resetOnLock(backupStore);
