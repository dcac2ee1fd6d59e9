import { Info, Shield } from '../../lib/icons';
import { authStore } from '../account/authStore';
import { AppLockSection } from '../lock/AppLockSection';
import { BackupSection } from './BackupSection';
import { ZoomSection } from './ZoomSection';
import { ViewHeading } from '../../components/ViewHeading';

const SECURITY_NOTES = [
  '• 敏感字段使用 AES-256-GCM 加密存储',
  '• 所有数据仅存储在本地设备',
  '• OCR 识别在设备端完成，不上传任何图片',
];

export function SettingsPage() {
  const phone = authStore((s) => s.user?.phone);
  return (
    <div className="page">
      <div className="settings-page">
        <ViewHeading title="设置" className="settings-title">
          设置
        </ViewHeading>
        <section className="settings-card">
          <h2 className="settings-heading">
            <Info size={16} />
            {' 账号信息'}
          </h2>
          <div className="account-grid">
            <span className="account-label">手机号</span>
            <span data-testid="settings-phone">{phone || '—'}</span>
          </div>
        </section>
        <section className="settings-card">
          <h2 className="settings-heading">
            <Shield size={16} />
            {' 安全设置'}
          </h2>
          <div className="settings-lines">
            {SECURITY_NOTES.map((line) => (
              <p key={line}>{line}</p>
            ))}
          </div>
        </section>
        <AppLockSection />
        <ZoomSection />
        <BackupSection />
        <section className="settings-card">
          <h2 className="settings-heading">关于</h2>
          <div className="about-text">
            <p>Zennick v1.0.0</p>
            <p>安全管理证件信息，智能填写简历模板</p>
          </div>
        </section>
      </div>
    </div>
  );
}
