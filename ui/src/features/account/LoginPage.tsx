import { useEffect, useState, type FormEvent } from 'react';
import { FileText } from '../../lib/icons';
import { CODE_MAX_LENGTH, CODE_MIN_LENGTH, PHONE_LENGTH, digitsOnly } from './phone';
import { authStore } from './authStore';

const RESEND_SECONDS = 60;

export function LoginPage() {
  const loading = authStore((s) => s.loading);
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [countdown, setCountdown] = useState(0);
  const [step, setStep] = useState<'phone' | 'code'>('phone');

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown(countdown - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  async function sendCode() {
    if (phone.length < PHONE_LENGTH) return;
    try {
      await authStore.getState().requestCode(phone);
      setStep('code');
      setCountdown(RESEND_SECONDS);
    } catch {
      // Refused (shown as a notice): the screen stays as it was.
    }
  }

  async function signIn() {
    if (code.length < CODE_MIN_LENGTH) return;
    try {
      await authStore.getState().login(phone, code);
    } catch {
      // Refused (shown as a notice): both inputs keep their values.
    }
  }

  function submit(e: FormEvent) {
    e.preventDefault();
    if (loading) return;
    void (step === 'phone' ? sendCode() : signIn());
  }

  return (
    <div className="login-screen">
      <div className="login-card">
        <div className="login-brand">
          <div className="logo logo-large">
            <FileText size={28} />
          </div>
          <div className="login-name">Zennick</div>
          <p className="login-tagline">安全管理证件，智能填写简历</p>
        </div>
        <form className="login-form" onSubmit={submit} noValidate>
          <div>
            <label className="login-label" htmlFor="login-phone">
              手机号
            </label>
            <input
              id="login-phone"
              className="login-input"
              type="tel"
              inputMode="numeric"
              autoComplete="tel"
              placeholder="请输入手机号"
              value={phone}
              onChange={(e) => setPhone(digitsOnly(e.target.value, PHONE_LENGTH))}
            />
          </div>
          {step === 'code' && (
            <div>
              <label className="login-label" htmlFor="login-code">
                验证码
              </label>
              <div className="code-row">
                <input
                  id="login-code"
                  className="login-input"
                  type="text"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  placeholder="短信验证码"
                  autoFocus
                  value={code}
                  onChange={(e) => setCode(digitsOnly(e.target.value, CODE_MAX_LENGTH))}
                />
                <button
                  type="button"
                  className="resend-button"
                  disabled={countdown > 0}
                  onClick={() => void sendCode()}
                >
                  {countdown > 0 ? `${countdown}s` : '重发'}
                </button>
              </div>
            </div>
          )}
          <button type="submit" className="login-button" disabled={loading} aria-busy={loading}>
            {step === 'phone' ? (loading ? '发送中…' : '获取验证码') : loading ? '登录中…' : '登录'}
          </button>
        </form>
        <p className="login-footnote">登录即同意服务条款，数据仅存储在本地设备</p>
      </div>
    </div>
  );
}
