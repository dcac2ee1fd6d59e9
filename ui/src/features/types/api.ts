// Written by scripts/gen-ui-api.mjs from `zennickctl --describe`; do not edit by hand.
// One function per command of the core; the only place the page names its commands.
import { invokeCommand } from '../../lib/invoke';
import type { CertFieldDef, CertType } from '../../lib/types';

/** `list_cert_types` */
export function listCertTypes(): Promise<CertType[]> {
  return invokeCommand<CertType[]>('list_cert_types', {});
}

/** `create_cert_type` */
export function createCertType(args: { name: string; fields: CertFieldDef[] }): Promise<CertType> {
  return invokeCommand<CertType>('create_cert_type', args);
}

/** `update_cert_type` */
export function updateCertType(args: {
  id: string;
  name: string;
  fields: CertFieldDef[];
}): Promise<CertType> {
  return invokeCommand<CertType>('update_cert_type', args);
}

/** `delete_cert_type` */
export function deleteCertType(args: { id: string }): Promise<null> {
  return invokeCommand<null>('delete_cert_type', args);
}
