import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

// The core's commands are named only in the generated api.ts files (scripts/gen-ui-api.mjs):
// stores and components call those functions, so a renamed or removed command shows up as a
// type error rather than a call the core refuses at run time.

// Tests run from the interface folder (npm test, vitest's root).
const src = path.resolve(process.cwd(), 'src');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return e.name === 'test' ? [] : sources(full);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [full] : [];
  });
}

const files = sources(src);
const apiFiles = files.filter((f) => path.basename(f) === 'api.ts');
const commands = apiFiles.flatMap((f) =>
  [...readFileSync(f, 'utf8').matchAll(/invokeCommand<[^>]*>\('(\w+)'/g)].map((m) => m[1]),
);

describe('the command layer', () => {
  it('names every command once, in the generated files', () => {
    expect(apiFiles.map((f) => path.relative(src, f)).sort()).toEqual([
      'features/account/api.ts',
      'features/certs/api.ts',
      'features/lock/api.ts',
      'features/resumes/api.ts',
      'features/settings/api.ts',
      'features/types/api.ts',
      'lib/api.ts',
    ]);
    expect(commands).toContain('list_cert_types');
    expect(new Set(commands).size).toBe(commands.length);
  });

  it('is the only place outside the bridge that names a command', () => {
    const named = files
      .filter((f) => !apiFiles.includes(f) && path.relative(src, f) !== 'lib/invoke.ts')
      .flatMap((f) => {
        const text = readFileSync(f, 'utf8');
        return commands
          .filter((c) => new RegExp(`['"\`]${c}['"\`]`).test(text))
          .map((c) => `${path.relative(src, f)}: ${c}`);
      });
    expect(named).toEqual([]);
  });
});
