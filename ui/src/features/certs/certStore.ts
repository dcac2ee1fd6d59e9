import { onLockReset, resetOnLock } from '../../lib/lockReset';
import { create } from 'zustand';
import * as typesApi from '../types/api';
import * as api from './api';
import { notifyReminder, reported } from '../../lib/notices';
import { certTitle } from './certs';
import { expiringSoon, expiryBadge } from './expiry';
import type { CertFieldDef, CertFieldValue, CertInstance, CertType } from '../../lib/types';

export type CertView = 'list' | 'detail' | 'type-manage';

export interface CertState {
  view: CertView;
  certTypes: CertType[];
  certs: CertInstance[];
  selectedCert: CertInstance | null;
  filterTypeId: string | null;
  searchKeyword: string;
  /** The list shows only certificates that have ended or end soon. */
  expiringOnly: boolean;
  /** The list is sorted by end of validity. */
  sortByExpiry: boolean;
  /** The start-up reminder about documents ending soon has been given. */
  expiryReminded: boolean;
  setExpiringOnly(on: boolean): void;
  setSortByExpiry(on: boolean): void;
  /** Once per run: names the documents that end within 30 days in a reminder notice. */
  remindExpiring(today: Date): void;
  setView(view: CertView): void;
  setFilter(typeId: string | null): Promise<void>;
  setSearch(text: string): void;
  selectCert(cert: CertInstance | null): void;
  loadCertTypes(): Promise<void>;
  loadCerts(): Promise<void>;
  createCert(typeId: string, name: string, notes: string, values: CertFieldValue[]): Promise<CertInstance>;
  updateCert(id: string, name: string, notes: string, values: CertFieldValue[]): Promise<CertInstance>;
  deleteCert(id: string): Promise<void>;
  createCertType(name: string, fields: CertFieldDef[]): Promise<CertType>;
  updateCertType(id: string, name: string, fields: CertFieldDef[]): Promise<CertType>;
  deleteCertType(id: string): Promise<void>;
}

// Only the answer to the latest list request is applied, so a slow earlier
// answer (for example before the filter changed) cannot overwrite a newer one.
let certsRequest = 0;
let typesRequest = 0;

// Failures filed by action: saving successfully removes them.
const SAVE_CERT = 'save-cert';
const SAVE_TYPE = 'save-type';

export const certStore = create<CertState>()((set, get) => ({
  view: 'list',
  certTypes: [],
  certs: [],
  selectedCert: null,
  filterTypeId: null,
  searchKeyword: '',
  expiringOnly: false,
  sortByExpiry: false,
  expiryReminded: false,

  setExpiringOnly(on) {
    set({ expiringOnly: on });
  },

  setSortByExpiry(on) {
    set({ sortByExpiry: on });
  },

  remindExpiring(today) {
    if (get().expiryReminded) return;
    set({ expiryReminded: true });
    const soon = expiringSoon(get().certs, get().certTypes, today);
    if (soon.length === 0) return;
    const names = soon.map(({ cert, days }) => `${certTitle(cert)}（${expiryBadge(days)}）`);
    notifyReminder(`证件即将到期：${names.join('、')}`);
  },

  setView(view) {
    set({ view });
  },

  setFilter(typeId) {
    set({ filterTypeId: typeId });
    return get().loadCerts();
  },

  setSearch(text) {
    set({ searchKeyword: text });
  },

  selectCert(cert) {
    set({ selectedCert: cert, view: cert ? 'detail' : 'list' });
  },

  async loadCertTypes() {
    const request = ++typesRequest;
    const certTypes = await reported(typesApi.listCertTypes());
    if (request === typesRequest) set({ certTypes });
  },

  async loadCerts() {
    const { filterTypeId, searchKeyword } = get();
    const request = ++certsRequest;
    const certs = await reported(
      api.listCerts({
        typeId: filterTypeId,
        keyword: searchKeyword === '' ? null : searchKeyword,
      }),
    );
    if (request === certsRequest) set({ certs });
  },

  async createCert(typeId, name, notes, values) {
    const cert = await reported(
      api.createCert({ typeId, name, notes, values }),
      '证件已保存',
      SAVE_CERT,
    );
    set((s) => ({ certs: [cert, ...s.certs], selectedCert: cert, view: 'detail' }));
    return cert;
  },

  async updateCert(id, name, notes, values) {
    const cert = await reported(
      api.updateCert({ id, name, notes, values }),
      '证件已保存',
      SAVE_CERT,
    );
    set((s) => ({ certs: s.certs.map((c) => (c.id === id ? cert : c)), selectedCert: cert }));
    return cert;
  },

  async deleteCert(id) {
    await reported(api.deleteCert({ id }), '证件已删除');
    set((s) =>
      s.selectedCert?.id === id
        ? { certs: s.certs.filter((c) => c.id !== id), selectedCert: null, view: 'list' }
        : { certs: s.certs.filter((c) => c.id !== id) },
    );
  },

  async createCertType(name, fields) {
    const type = await reported(
      typesApi.createCertType({ name, fields }),
      '证件类型已创建',
      SAVE_TYPE,
    );
    set((s) => ({ certTypes: [...s.certTypes, type] }));
    return type;
  },

  async updateCertType(id, name, fields) {
    const type = await reported(
      typesApi.updateCertType({ id, name, fields }),
      '证件类型已保存',
      SAVE_TYPE,
    );
    set((s) => ({ certTypes: s.certTypes.map((t) => (t.id === id ? type : t)) }));
    return type;
  },

  async deleteCertType(id) {
    await reported(typesApi.deleteCertType({ id }), '证件类型已删除');
    // The core removed the type's certificates with it; the list and the detail view follow.
    set((s) => {
      const shown = s.selectedCert?.typeId === id;
      return {
        certTypes: s.certTypes.filter((t) => t.id !== id),
        certs: s.certs.filter((c) => c.typeId !== id),
        filterTypeId: s.filterTypeId === id ? null : s.filterTypeId,
        ...(shown ? { selectedCert: null } : {}),
      };
    });
  },
}));

// What this store holds of opened data goes when the vault locks.
resetOnLock(certStore);
// An answer still on its way when the vault locked is not applied.
onLockReset(() => {
  certsRequest++;
  typesRequest++;
});
