#!/usr/bin/env node
// The page's typed command layer, written from the core's own description of its command table
// (`zennickctl --describe`): one `api.ts` per feature folder of ui/src, one typed function per
// command calling invokeCommand. The record interfaces the page declares by hand (ui/src/lib/
// types.ts and the backup summaries) are checked against the described records.
//
//   node scripts/gen-ui-api.mjs --zennickctl build/zennickctl           # writes the api.ts files
//   node scripts/gen-ui-api.mjs --zennickctl build/zennickctl --check   # fails on any drift
//
// --describe FILE reads a saved description instead of running zennickctl.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const src = join(root, 'ui', 'src');

// Which api.ts answers for each command. `lib` is the page-wide one (ui/src/lib/api.ts).
const FEATURES = {
  types: ['list_cert_types', 'create_cert_type', 'update_cert_type', 'delete_cert_type'],
  certs: [
    'list_certs',
    'create_cert',
    'update_cert',
    'delete_cert',
    'add_cert_image',
    'get_cert_image',
    'delete_cert_image',
    'scan_cert_image',
    'upright_cert_image',
    'set_cert_image_corners',
    'set_cert_image_side',
    'export_cert_copy',
    'list_copy_purposes',
    'ocr_recognize',
    'ocr_match_fields',
    'read_clipboard_image',
  ],
  resumes: [
    'list_resumes',
    'create_resume',
    'update_resume',
    'delete_resume',
    'update_resume_block',
    'set_resume_block_visible',
    'link_cert_to_resume',
    'unlink_cert_from_resume',
    'sync_cert_to_resume',
    'export_resume_pdf',
    'export_resume_as_pdf',
    'set_resume_header',
    'suggest_resume_header',
    'set_resume_photo',
    'get_resume_photo',
    'remove_resume_photo',
    'set_resume_style',
    'add_resume_section',
    'rename_resume_section',
    'move_resume_section',
    'delete_resume_section',
    'convert_resume_section_to_entries',
    'add_resume_entry',
    'update_resume_entry',
    'move_resume_entry',
    'delete_resume_entry',
    'list_resume_cert_fields',
    'set_resume_cert_fields',
    'preview_resume',
    'export_resume_document',
    'export_resume_json',
    'import_resume_json',
    'open_exported_file',
    'reveal_exported_file',
  ],
  account: ['get_local_user', 'request_code', 'login', 'logout'],
  settings: [
    'get_settings',
    'save_settings',
    'export_backup',
    'choose_backup_file',
    'inspect_backup',
    'import_backup',
  ],
  lock: [
    'get_app_lock',
    'enable_app_lock',
    'unlock',
    'unlock_with_recovery_key',
    'unlock_with_keyring',
    'lock',
    'change_app_lock_password',
    'disable_app_lock',
    'set_auto_lock',
    'set_app_lock_keyring',
    'erase_local_data',
    'save_recovery_key',
  ],
  lib: ['get_zoom', 'save_zoom', 'copy_sensitive_text'],
};

// Where the page declares each described record by hand, and under which name.
const RECORD_HOMES = {
  'lib/types.ts': [
    'CertFieldDef',
    'CertType',
    'CertFieldValue',
    'CertImage',
    'ImagePoint',
    'CopyRedaction',
    'CopySize',
    'CertInstance',
    'ResumeEntry',
    'ResumeBlock',
    'ResumeLink',
    'ResumeHeader',
    'ResumeStyle',
    'ResumeCertLink',
    'Resume',
    'ResumeCertField',
    'ResumePreview',
    'ResumePhoto',
    'ImageCrop',
    'UserInfo',
    'AppSettings',
    'PixelBox',
    'CharSpan',
    'LineSpan',
    'OcrBlock',
    'OcrResult',
    'FieldMatch',
    'FieldMatchResult',
  ],
  'features/settings/backupStore.ts': ['BackupSummary', 'RecordCounts', 'ImportSummary', ['RestoreTally', 'Tally']],
  'features/lock/types.ts': ['AppLockState', 'AppLockEnabled'],
};

function args() {
  const out = { check: false, zennickctl: null, describe: null };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--check') out.check = true;
    else if (argv[i] === '--zennickctl') out.zennickctl = argv[++i];
    else if (argv[i] === '--describe') out.describe = argv[++i];
    else throw new Error(`unknown option ${argv[i]}`);
  }
  if (!out.zennickctl === !out.describe) throw new Error('give --zennickctl PATH or --describe FILE');
  return out;
}

function camel(name) {
  return name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
}

// The TypeScript type of a described kind; `records` collects the record names used.
function tsType(kind, records) {
  if (typeof kind === 'string') {
    const plain = { text: 'string', integer: 'number', number: 'number', boolean: 'boolean', bytes: 'string', null: 'null' };
    if (!(kind in plain)) throw new Error(`unknown kind ${kind}`);
    return plain[kind];
  }
  if (kind.record) {
    records.add(kind.record);
    return kind.record;
  }
  if (kind.optional) return `${tsType(kind.optional, records)} | null`;
  if (kind.list) {
    const item = tsType(kind.list, records);
    return item.includes(' ') ? `(${item})[]` : `${item}[]`;
  }
  throw new Error(`unknown kind ${JSON.stringify(kind)}`);
}

function apiFile(feature, commands) {
  const records = new Set();
  const fns = commands.map((c) => {
    const result = tsType(c.result, records);
    const members = c.args.map((a) => {
      const t = tsType(a.kind, records);
      return a.required ? `${a.name}: ${t}` : `${a.name}?: ${t} | null`;
    });
    const passed = members.length ? 'args' : '{}';
    let signature = `export function ${camel(c.name)}(${members.length ? `args: { ${members.join('; ')} }` : ''}): Promise<${result}> {`;
    // Past a hundred characters, one argument a line.
    if (signature.length > 100) {
      signature = `export function ${camel(c.name)}(args: {\n${members.map((m) => `  ${m};\n`).join('')}}): Promise<${result}> {`;
    }
    return (
      `/** \`${c.name}\` */\n` +
      `${signature}\n` +
      `  return invokeCommand<${result}>('${c.name}', ${passed});\n` +
      `}\n`
    );
  });
  const lib = feature === 'lib' ? '.' : '../../lib';
  const homes = new Map();
  for (const [file, names] of Object.entries(RECORD_HOMES)) {
    for (const entry of names) {
      const [described, local] = Array.isArray(entry) ? entry : [entry, entry];
      homes.set(described, { file, local });
    }
  }
  const imports = new Map();
  for (const name of [...records].sort()) {
    const home = homes.get(name);
    if (!home) throw new Error(`record ${name} has no declaration in the page`);
    const from = relative(join(src, feature === 'lib' ? 'lib' : `features/${feature}`), join(src, home.file))
      .replace(/\.ts$/, '')
      .replace(/^(?!\.)/, './');
    if (!imports.has(from)) imports.set(from, []);
    imports.get(from).push(home.local === name ? name : `${home.local} as ${name}`);
  }
  const importLines = [`import { invokeCommand } from '${lib}/invoke';`];
  for (const [from, names] of imports) importLines.push(`import type { ${names.join(', ')} } from '${from}';`);
  return (
    `// Written by scripts/gen-ui-api.mjs from \`zennickctl --describe\`; do not edit by hand.\n` +
    `// One function per command of the core; the only place the page names its commands.\n` +
    importLines.join('\n') +
    '\n\n' +
    fns.join('\n')
  );
}

// The members of an interface as written in `text`, following one `extends`.
function interfaceMembers(text, name, file) {
  const m = new RegExp(`export interface ${name}(?: extends (\\w+))? \\{([^}]*)\\}`).exec(text);
  if (!m) throw new Error(`${file}: no interface ${name}`);
  const own = m[2]
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\/\/.*$/gm, '')
    .split(';')
    .map((s) => s.trim())
    .filter(Boolean)
    .map((s) => {
      const mm = /^(\w+)(\??):\s*([\s\S]+)$/.exec(s);
      if (!mm) throw new Error(`${file}: ${name}: cannot read member "${s}"`);
      return { name: mm[1], optional: mm[2] === '?', type: mm[3].replace(/\s+/g, ' ') };
    });
  return m[1] ? [...interfaceMembers(text, m[1], file), ...own] : own;
}

// Whether the page's type for a member fits the described kind: the same type, or for text a
// union of string literals.
function fits(pageType, wanted) {
  if (pageType === wanted) return true;
  const literals = (t) => t.split(' | ').every((p) => /^'[^']*'$/.test(p));
  return wanted === 'string' && literals(pageType);
}

function checkRecords(described) {
  const problems = [];
  for (const [file, names] of Object.entries(RECORD_HOMES)) {
    const text = readFileSync(join(src, file), 'utf8');
    for (const entry of names) {
      const [name, local] = Array.isArray(entry) ? entry : [entry, entry];
      const members = described[name];
      if (!members) {
        problems.push(`${name}: not a described record`);
        continue;
      }
      const page = interfaceMembers(text, local, file);
      const where = `${file}: ${local}`;
      const described_names = members.map((m) => m.name);
      const page_names = page.filter((p) => described_names.includes(p.name)).map((p) => p.name);
      if (page_names.join() !== described_names.join()) {
        problems.push(`${where}: members ${page_names.join(', ')}; the core sends ${described_names.join(', ')}`);
      }
      for (const m of members) {
        const p = page.find((x) => x.name === m.name);
        if (!p) continue;
        const wanted = tsType(m.kind, new Set()).replace(/\bRestoreTally\b/, 'Tally');
        if (!fits(p.type, wanted)) problems.push(`${where}.${m.name}: ${p.type}; the core sends ${wanted}`);
      }
      // A member the core never sends is one the page adds itself: it must be optional.
      for (const p of page) {
        if (!described_names.includes(p.name) && !p.optional) {
          problems.push(`${where}.${p.name}: not sent by the core, so it must be optional`);
        }
      }
    }
  }
  return problems;
}

function main() {
  const opts = args();
  const text = opts.describe
    ? readFileSync(opts.describe, 'utf8')
    : execFileSync(opts.zennickctl, ['--describe'], { encoding: 'utf8' });
  const description = JSON.parse(text);
  const all = [...description.commands, ...description.windowCommands];
  const byName = new Map(all.map((c) => [c.name, c]));
  const problems = [];
  const placed = new Set(Object.values(FEATURES).flat());
  for (const c of all) if (!placed.has(c.name)) problems.push(`${c.name}: no feature; add it to FEATURES`);
  for (const name of placed) if (!byName.has(name)) problems.push(`${name}: not a command of the core`);
  problems.push(...checkRecords(description.records));

  for (const [feature, names] of Object.entries(FEATURES)) {
    const file = join(src, feature === 'lib' ? 'lib' : `features/${feature}`, 'api.ts');
    const wanted = apiFile(
      feature,
      names.filter((n) => byName.has(n)).map((n) => byName.get(n)),
    );
    let current = null;
    try {
      current = readFileSync(file, 'utf8');
    } catch {
      // absent: written below, or reported
    }
    if (current === wanted) continue;
    if (opts.check) problems.push(`${relative(root, file)}: differs from the description; run node scripts/gen-ui-api.mjs --zennickctl build/zennickctl`);
    else writeFileSync(file, wanted);
  }
  if (problems.length) {
    for (const p of problems) console.error(p);
    process.exit(1);
  }
}

main();
