import { describe, expect, it } from 'vitest';
import { toBase64 } from './base64';

describe('toBase64', () => {
  it('gives the padded standard encoding', () => {
    expect(toBase64([])).toBe('');
    expect(toBase64([0xff])).toBe('/w==');
    expect(toBase64([0xff, 0xd8, 0xff, 9])).toBe('/9j/CQ==');
    expect(toBase64(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]))).toBe('iVBORwECAw==');
  });

  it('encodes pictures larger than one slice, every byte value included', () => {
    const bytes = Array.from({ length: 100_003 }, (_, i) => (i * 7) % 256);
    const decoded = Uint8Array.from(atob(toBase64(bytes)), (c) => c.charCodeAt(0));
    expect(Array.from(decoded)).toEqual(bytes);
  });
});
