/**
 * The base64 text of some bytes, the form pictures travel in to the core: 4 characters for
 * every 3 bytes, where a JSON array of numbers takes about 3.6 characters for each byte.
 */
export function toBase64(bytes: ArrayLike<number>): string {
  // btoa takes a "binary string" (one character per byte); it is built in slices, since
  // String.fromCharCode takes its bytes as arguments and a whole photo would be too many.
  const slice = 0x8000;
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += slice) {
    const part = Array.from({ length: Math.min(slice, bytes.length - at) }, (_, i) => bytes[at + i]);
    parts.push(String.fromCharCode(...part));
  }
  return btoa(parts.join(''));
}
