import { CoreError, errorText } from './invoke';

// What a failure means for the person, in plain words, by the kind of the core's error (never
// by its text); the core's own text stays available as the details.

const PLAIN: Record<string, string> = {
  offline: '没有网络连接。请检查网络后重试。',
  unreachable: '暂时连不上账号服务。请稍后重试。',
  timeout: '账号服务长时间没有响应。请稍后重试。',
  certificate: '账号服务的安全证书无法验证，为保护你的信息已停止连接。',
  ocr: '这张照片没能识别。请换一张更清晰、光线均匀的照片再试。',
  not_an_image: '这不是可识别的图片。请选择 PNG、JPEG 或 WebP 格式的照片。',
  too_large: '图片太大（超过 20 MB）。请换一张较小的图片。',
  wrong_password: '密码不正确。',
  retry_later: '尝试次数过多，请稍后再试。',
};

export interface Explained {
  text: string;
  /** The technical text, shown only on request ("详情"); absent when `text` is that text. */
  detail?: string;
}

export function explainFailure(error: unknown): Explained {
  const message = errorText(error);
  if (error instanceof CoreError && error.kind !== null && Object.hasOwn(PLAIN, error.kind)) {
    return { text: PLAIN[error.kind], detail: message };
  }
  return { text: message };
}
