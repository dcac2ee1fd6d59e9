import { beforeEach, describe, expect, it } from 'vitest';
import { callsOf, cert, deferred, fakeCore, idCardType, passportType } from '../../test/fakeCore';
import { noticeStore } from '../../lib/notices';
import { certStore } from './certStore';

const noticeTexts = () => noticeStore.getState().notices.map((n) => [n.kind, n.text]);

const a = cert('a', idCardType, 'A');
const b = cert('b', passportType, 'B');

beforeEach(() => {
  certStore.setState({ certTypes: [idCardType, passportType], certs: [a, b] });
});

describe('certStore on success', () => {
  it('loads the list with the filter and a null keyword when the search is empty', async () => {
    fakeCore({ list_certs: () => [b] });
    await certStore.getState().setFilter('t-pp');
    certStore.getState().setSearch('Pass');
    await certStore.getState().loadCerts();
    expect(callsOf('list_certs')).toEqual([
      { typeId: 't-pp', keyword: null },
      { typeId: 't-pp', keyword: 'Pass' },
    ]);
    expect(certStore.getState().certs).toEqual([b]);
  });

  it('setSearch only sets the keyword', () => {
    const mock = fakeCore({});
    certStore.getState().setSearch('x');
    expect(certStore.getState().searchKeyword).toBe('x');
    expect(mock).not.toHaveBeenCalled();
  });

  it('applies only the latest list answer', async () => {
    const slow = deferred<unknown>();
    let call = 0;
    fakeCore({ list_certs: () => (++call === 1 ? slow.promise : [b]) });
    const first = certStore.getState().loadCerts();
    await certStore.getState().loadCerts();
    slow.resolve([a]);
    await first;
    expect(certStore.getState().certs).toEqual([b]);
  });

  it('selectCert switches between detail and list', () => {
    certStore.getState().selectCert(a);
    expect(certStore.getState()).toMatchObject({ selectedCert: a, view: 'detail' });
    certStore.getState().selectCert(null);
    expect(certStore.getState()).toMatchObject({ selectedCert: null, view: 'list' });
  });

  it('createCert puts the new certificate first and shows it', async () => {
    const created = cert('n', idCardType, 'New');
    fakeCore({ create_cert: () => created });
    const values = created.fieldValues;
    await expect(certStore.getState().createCert('t-id', 'New', '', values)).resolves.toBe(created);
    expect(callsOf('create_cert')).toEqual([{ typeId: 't-id', name: 'New', notes: '', values }]);
    expect(certStore.getState()).toMatchObject({ certs: [created, a, b], selectedCert: created, view: 'detail' });
  });

  it('updateCert replaces the certificate where it stands and selects it', async () => {
    const updated = { ...b, name: 'B2' };
    fakeCore({ update_cert: () => updated });
    await certStore.getState().updateCert('b', 'B2', 'n', []);
    expect(callsOf('update_cert')).toEqual([{ id: 'b', name: 'B2', notes: 'n', values: [] }]);
    expect(certStore.getState().certs).toEqual([a, updated]);
    expect(certStore.getState().selectedCert).toBe(updated);
  });

  it.each([
    ['the shown certificate', 'a', { selectedCert: null, view: 'list' }],
    ['another certificate', 'b', { selectedCert: a, view: 'detail' }],
  ])('deleteCert of %s', async (_label, id, expected) => {
    fakeCore({ delete_cert: () => null });
    certStore.getState().selectCert(a);
    await certStore.getState().deleteCert(id);
    expect(certStore.getState().certs.map((c) => c.id)).toEqual(['a', 'b'].filter((x) => x !== id));
    expect(certStore.getState()).toMatchObject(expected);
  });

  it('type actions append, replace in place, and remove the type with its certificates', async () => {
    const created = { ...passportType, id: 't-new', name: '学历证书', isPreset: false };
    const renamed = { ...idCardType, name: '居民身份证' };
    fakeCore({
      create_cert_type: () => created,
      update_cert_type: () => renamed,
      delete_cert_type: () => null,
    });
    await expect(certStore.getState().createCertType('学历证书', [])).resolves.toBe(created);
    await certStore.getState().updateCertType('t-id', '居民身份证', idCardType.fields);
    expect(certStore.getState().certTypes.map((t) => t.name)).toEqual(['居民身份证', 'Passport', '学历证书']);
    await certStore.getState().deleteCertType('t-id');
    expect(certStore.getState().certTypes.map((t) => t.id)).toEqual(['t-pp', 't-new']);
    expect(certStore.getState().certs).toEqual([b]);
    expect(noticeTexts()).toEqual([
      ['success', '证件类型已创建'],
      ['success', '证件类型已保存'],
      ['success', '证件类型已删除'],
    ]);
    expect(callsOf('update_cert_type')).toEqual([
      { id: 't-id', name: '居民身份证', fields: idCardType.fields },
    ]);
  });
});

describe('certStore when the command is rejected', () => {
  const failing = () => {
    throw '数据库错误: disk I/O error';
  };

  it.each([
    ['loadCertTypes', () => certStore.getState().loadCertTypes()],
    ['loadCerts', () => certStore.getState().loadCerts()],
    ['createCert', () => certStore.getState().createCert('t-id', 'x', '', [])],
    ['updateCert', () => certStore.getState().updateCert('a', 'x', '', [])],
    ['deleteCert', () => certStore.getState().deleteCert('a')],
    ['createCertType', () => certStore.getState().createCertType('x', [])],
    ['updateCertType', () => certStore.getState().updateCertType('t-id', 'x', [])],
    ['deleteCertType', () => certStore.getState().deleteCertType('t-id')],
  ])('%s shows the text as a failure, rejects with it and changes nothing', async (_name, action) => {
    fakeCore({
      list_cert_types: failing,
      list_certs: failing,
      create_cert: failing,
      update_cert: failing,
      delete_cert: failing,
      create_cert_type: failing,
      update_cert_type: failing,
      delete_cert_type: failing,
    });
    certStore.getState().selectCert(a);
    const before = certStore.getState();
    await expect(action()).rejects.toBe('数据库错误: disk I/O error');
    expect(certStore.getState()).toEqual(before);
    expect(noticeTexts()).toEqual([['failure', '数据库错误: disk I/O error']]);
  });
});
