import { useState, type ComponentType } from 'react';
import { ignoreFailure } from '../lib/ignore';
import { FileText, Lock, Power, ScrollText, Settings } from '../lib/icons';
import { maskPhone } from '../features/account/phone';
import { authStore } from '../features/account/authStore';
import { lockStore } from '../features/lock/lockStore';
import { pageStore, type Page } from '../lib/pageStore';
import { AskDialog } from './AskDialog';

const NAV_ITEMS: { id: Page; label: string; Icon: ComponentType<{ size?: number | string }> }[] = [
  { id: 'certs', label: '证件管理', Icon: FileText },
  { id: 'resumes', label: '简历管理', Icon: ScrollText },
];

export function Sidebar() {
  const page = pageStore((s) => s.page);
  const setPage = pageStore((s) => s.setPage);
  const phone = authStore((s) => s.user?.phone);
  const lockOn = lockStore((s) => s.lock?.enabled ?? false);
  const [askingSignOut, setAskingSignOut] = useState(false);

  return (
    <aside className="sidebar" aria-label="侧边栏">
      <div className="sidebar-header" data-drag-region="">
        <div className="logo">
          <FileText size={16} />
        </div>
        <span className="product-name">Zennick</span>
      </div>
      <nav className="sidebar-nav" aria-label="主导航">
        {NAV_ITEMS.map(({ id, label, Icon }) => (
          <button
            key={id}
            type="button"
            className={page === id ? 'nav-item active' : 'nav-item'}
            aria-current={page === id ? 'page' : undefined}
            onClick={() => setPage(id)}
          >
            <Icon size={18} />
            {label}
          </button>
        ))}
      </nav>
      <div className="sidebar-footer">
        <button
          type="button"
          className={page === 'settings' ? 'nav-item settings-item active' : 'nav-item settings-item'}
          aria-current={page === 'settings' ? 'page' : undefined}
          onClick={() => setPage('settings')}
        >
          <Settings size={16} />
          设置
        </button>
        {lockOn && (
          <button
            type="button"
            className="nav-item settings-item"
            aria-keyshortcuts="Control+L"
            title="锁定（Ctrl+L）"
            onClick={() => ignoreFailure(lockStore.getState().lockNow())}
          >
            <Lock size={16} />
            锁定
          </button>
        )}
        <div className="user-row">
          <span className="user-phone" data-testid="sidebar-phone">
            {maskPhone(phone)}
          </span>
          <button
            type="button"
            className="logout-button"
            title="退出登录"
            aria-label="退出登录"
            onClick={() => setAskingSignOut(true)}
          >
            <Power size={16} />
          </button>
        </div>
      </div>
      {askingSignOut && (
        <AskDialog
          title="退出登录"
          text="确定退出登录？"
          keepLabel="取消"
          onKeep={() => setAskingSignOut(false)}
          actLabel="退出登录"
          onAct={() => {
            setAskingSignOut(false);
            ignoreFailure(authStore.getState().logout());
          }}
        />
      )}
    </aside>
  );
}
