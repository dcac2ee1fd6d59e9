import { certSummary, certTitle, visibleCerts } from './certs';
import { certDaysLeft } from './expiry';
import { ExpiryBadge } from './ExpiryBadge';
import { FileText, FolderOpen, Plus, Search } from '../../lib/icons';
import { ignoreFailure } from '../../lib/ignore';
import { certStore } from './certStore';
import { ViewHeading } from '../../components/ViewHeading';

export function CertListView({ onAdd }: { onAdd: () => void }) {
  const certTypes = certStore((s) => s.certTypes);
  const certs = certStore((s) => s.certs);
  const filterTypeId = certStore((s) => s.filterTypeId);
  const searchKeyword = certStore((s) => s.searchKeyword);
  const expiringOnly = certStore((s) => s.expiringOnly);
  const sortByExpiry = certStore((s) => s.sortByExpiry);
  const { setFilter, setSearch, setView, selectCert, setExpiringOnly, setSortByExpiry } =
    certStore.getState();
  const today = new Date();
  const shown = visibleCerts(certs, filterTypeId, searchKeyword, {
    certTypes,
    today,
    expiringOnly,
    sortByExpiry,
  });
  const narrowed = searchKeyword !== '' || expiringOnly;
  const anyLive = visibleCerts(certs, filterTypeId, '').length > 0;

  return (
    <div className="page">
      <ViewHeading title="证件管理" className="visually-hidden">
        证件管理
      </ViewHeading>
      <div className="page-header">
        <div className="toolbar">
          <select
            className="filter-select"
            aria-label="证件类型筛选"
            value={filterTypeId ?? ''}
            onChange={(e) => ignoreFailure(setFilter(e.target.value === '' ? null : e.target.value))}
          >
            <option value="">全部类型</option>
            {certTypes.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
          <div className="search-box">
            <Search size={14} />
            <input
              className="search-input"
              type="text"
              aria-label="搜索证件"
              placeholder="搜索证件..."
              value={searchKeyword}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <button
            type="button"
            className={expiringOnly ? 'btn-outline toggle active' : 'btn-outline toggle'}
            aria-pressed={expiringOnly}
            onClick={() => setExpiringOnly(!expiringOnly)}
          >
            即将到期
          </button>
          <select
            className="filter-select"
            aria-label="排序"
            value={sortByExpiry ? 'expiry' : 'default'}
            onChange={(e) => setSortByExpiry(e.target.value === 'expiry')}
          >
            <option value="default">默认排序</option>
            <option value="expiry">按到期时间</option>
          </select>
        </div>
        <div className="header-actions">
          <button type="button" className="btn-outline" onClick={() => setView('type-manage')}>
            <FolderOpen size={14} />
            {' 管理类型'}
          </button>
          <button type="button" className="btn-primary" onClick={onAdd}>
            <Plus size={14} />
            {' 添加证件'}
          </button>
        </div>
      </div>
      {shown.length === 0 ? (
        <div className="empty-state">
          <FileText size={40} />
          <p>
            {narrowed && anyLive ? '没有找到匹配的证件' : '暂无证件，点击"添加证件"开始录入'}
          </p>
        </div>
      ) : (
        <div className="card-grid">
          {shown.map((cert) => (
            <div
              key={cert.id}
              className="card clickable"
              data-testid="cert-card"
              role="button"
              tabIndex={0}
              onClick={() => selectCert(cert)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  selectCert(cert);
                }
              }}
            >
              <div className="card-badges">
                <span className="badge cert-card-badge">{cert.typeName}</span>
                <ExpiryBadge days={certDaysLeft(cert, certTypes, today)} />
              </div>
              <div className="card-title">{certTitle(cert)}</div>
              <div className="card-line">{certSummary(cert)}</div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
