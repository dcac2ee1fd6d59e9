// Prints the gzip size of the built script and style sheet (dist/ or the folder given).
// Usage: node scripts/bundle-size.mjs [DIST_DIR] [--json]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const args = process.argv.slice(2);
const asJson = args.includes('--json');
const dist = resolve(args.find((a) => !a.startsWith('--')) ?? new URL('../dist', import.meta.url).pathname);

function* walk(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* walk(path);
    else yield path;
  }
}

let files;
try {
  files = [...walk(dist)].filter((p) => p.endsWith('.js') || p.endsWith('.css'));
} catch {
  console.error(`no build found in ${dist}; run npm run build first`);
  process.exit(1);
}

const rows = files.map((path) => {
  const data = readFileSync(path);
  return { file: relative(dist, path), raw: data.length, gzip: gzipSync(data, { level: 9 }).length };
});
const total = rows.reduce((sum, r) => ({ raw: sum.raw + r.raw, gzip: sum.gzip + r.gzip }), { raw: 0, gzip: 0 });

if (asJson) {
  console.log(JSON.stringify({ files: rows, rawBytes: total.raw, gzipBytes: total.gzip }));
} else {
  for (const r of rows) console.log(`${r.file}\t${(r.raw / 1024).toFixed(2)} KB\tgzip ${(r.gzip / 1024).toFixed(2)} KB`);
  console.log(`total JS + CSS\t${(total.raw / 1024).toFixed(2)} KB\tgzip ${(total.gzip / 1024).toFixed(2)} KB`);
}
