import { describe, expect, it } from 'vitest';
import { explainFailure } from './failures';
import { CoreError } from './invoke';

describe('failures in plain words', () => {
  it.each([
    ['offline', '没有网络连接。请检查网络后重试。'],
    ['unreachable', '暂时连不上账号服务。请稍后重试。'],
    ['timeout', '账号服务长时间没有响应。请稍后重试。'],
    ['certificate', '账号服务的安全证书无法验证，为保护你的信息已停止连接。'],
    ['ocr', '这张照片没能识别。请换一张更清晰、光线均匀的照片再试。'],
    ['not_an_image', '这不是可识别的图片。请选择 PNG、JPEG 或 WebP 格式的照片。'],
    ['too_large', '图片太大（超过 20 MB）。请换一张较小的图片。'],
  ])('%s: a plain sentence, the technical text as details', (kind, text) => {
    const technical = '授权错误: 无法连接授权服务: Failed to connect to 127.0.0.1 port 18080';
    expect(explainFailure(new CoreError(kind, technical))).toEqual({ text, detail: technical });
  });

  it.each([
    ['a kind without a sentence', new CoreError('auth', '授权错误: 验证码错误')],
    ['no kind', new CoreError(null, 'command x not found')],
    ['plain text', '数据库错误: busy'],
  ])('%s: the text as it is, no details', (_, error) => {
    expect(explainFailure(error)).toEqual({ text: String(error) });
  });

  it('never reads the text: the same words under another kind stay as they are', () => {
    expect(explainFailure(new CoreError('storage', '无法连接授权服务')).text).toBe('无法连接授权服务');
  });
});
