import { useEffect, useState, type FormEvent } from 'react';
import { FieldError, fieldProps, useFocusAfterRender } from '../../components/FieldError';
import { ViewHeading } from '../../components/ViewHeading';
import { errorText } from '../../lib/invoke';
import { FileText } from '../../lib/icons';
import { CODE_MAX_LENGTH, CODE_MIN_LENGTH, PHONE_LENGTH, digitsOnly } from './phone';
import { authStore } from './authStore';

const RESEND_SECONDS = 60;

export const PHONE_ERROR = `请输入 ${PHONE_LENGTH} 位手机号`;
export const CODE_ERROR = `请输入 ${CODE_MIN_LENGTH} 至 ${CODE_MAX_LENGTH} 位短信验证码`;

export function LoginPage() {
  const loading = authStore((s) => s.loading);
  const [phone, setPhone] = useState('');
  const [code, setCode] = useState('');
  const [countdown, setCountdown] = useState(0);
  const [step, setStep] = useState<'phone' | 'code'>('phone');
  // A refusal belongs to the input of the step that was refused: the phone number when a code
  // was asked for, the code at sign-in. It stays under that input until the input changes.
  const [phoneError, setPhoneError] = useState<string | null>(null);
  const [codeError, setCodeError] = useState<string | null>(null);
  const focusField = useFocusAfterRender();

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown(countdown - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  function refusePhone(text: string) {
    setPhoneError(text);
    focusField('login-phone');
  }

  function refuseCode(text: string) {
    setCodeError(text);
    focusField('login-code');
  }

  async function sendCode() {
    if (phone.length < PHONE_LENGTH) {
      refusePhone(PHONE_ERROR);
      return;
    }
    try {
      await authStore.getState().requestCode(phone);
      setStep('code');
      setCountdown(RESEND_SECONDS);
    } catch (error) {
      // Refused: the screen stays as it was, the reason under the phone number.
      refusePhone(errorText(error));
    }
  }

  async function signIn() {
    if (code.length < CODE_MIN_LENGTH) {
      refuseCode(CODE_ERROR);
      return;
    }
    try {
      await authStore.getState().login(phone, code);
    } catch (error) {
      // Refused (a wrong or expired code): both inputs keep their values.
      refuseCode(errorText(error));
    }
  }

  function submit(e: FormEvent) {
    e.preventDefault();
    if (loading) return;
    void (step === 'phone' ? sendCode() : signIn());
  }

  return (
    <main className="login-screen">
      <div className="login-card">
        <div className="login-brand">
          <div className="logo logo-large">
            <FileText size={28} />
          </div>
          <ViewHeading title="登录" className="login-name">
            Zennick<span className="visually-hidden"> 登录</span>
          </ViewHeading>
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
              {...fieldProps('login-phone', phoneError)}
              onChange={(e) => {
                setPhone(digitsOnly(e.target.value, PHONE_LENGTH));
                setPhoneError(null);
              }}
            />
            <FieldError inputId="login-phone" error={phoneError} />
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
                  {...fieldProps('login-code', codeError)}
                  onChange={(e) => {
                    setCode(digitsOnly(e.target.value, CODE_MAX_LENGTH));
                    setCodeError(null);
                  }}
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
              <FieldError inputId="login-code" error={codeError} />
            </div>
          )}
          <button type="submit" className="login-button" disabled={loading} aria-busy={loading}>
            {step === 'phone' ? (loading ? '发送中…' : '获取验证码') : loading ? '登录中…' : '登录'}
          </button>
        </form>
        <p className="login-footnote">登录即同意服务条款，数据仅存储在本地设备</p>
      </div>
    </main>
  );
}
