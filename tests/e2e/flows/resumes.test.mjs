// Résumés end to end: the empty list, the create dialog (trimmed title, Enter creates, a title
// kept after cancel), the detail view with its seven sections, and the HTML export to the desktop.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { By, useApp } from '../lib/harness.mjs';
import {
  click,
  closeNotices,
  find,
  gone,
  noticesCovering,
  signIn,
  text,
  texts,
  typeInto,
  useAccountService,
} from './support.mjs';

// Without a name and target role in the header, the file is named after the résumé's title.
const EXPORT_NAME = /^前端工程师简历_简历(_\d+)?\.html$/;

async function exports(app) {
  return (await readdir(app.dirs.desktop)).filter((f) => EXPORT_NAME.test(f));
}

test('résumés: create, open, export', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'resumes' });
  await signIn(app, service, '13600136000');
  await click(app, '简历管理');

  await t.test('the empty list invites to create one', async () => {
    await text(app, '简历管理', 'h1');
    await text(app, '暂无简历，点击"创建简历"开始');
    await app.screenshot('resumes-empty');
  });

  await t.test('the create dialog ignores blank titles and keeps a cancelled title', async () => {
    await click(app, '创建简历');
    let input = await find(app, 'input[placeholder="简历标题"]');
    assert.equal(await app.driver.switchTo().activeElement().getAttribute('placeholder'), '简历标题');
    await input.sendKeys('   ', Key.ENTER);
    await click(app, '创建');
    await app.driver.sleep(300);
    assert.equal((await app.call('list_resumes')).length, 0);
    await typeInto(input, '草稿');
    await click(app, '取消');
    await gone(app, '[role=dialog]');

    await click(app, '创建简历');
    input = await find(app, 'input[placeholder="简历标题"]');
    assert.equal(await input.getAttribute('value'), '草稿');
    await typeInto(input, '  前端工程师简历  ');
    await app.screenshot('create-dialog');
    await input.sendKeys(Key.ENTER);
    await gone(app, '[role=dialog]');
  });

  await t.test('a new résumé opens with its seven empty sections', async () => {
    await text(app, '前端工程师简历', 'h1');
    const sections = await texts(app, '[data-testid=resume-block] .block-title');
    assert.equal(sections.length, 7, sections.join(','));
    const stored = await app.call('list_resumes');
    assert.deepEqual(stored.map((r) => [r.title, r.templateId, r.status]), [['前端工程师简历', 'classic', 'draft']]);
    await app.screenshot('resume-detail');
  });

  await t.test('the HTML export writes a document on the desktop and says where', async () => {
    assert.deepEqual(await exports(app), []);
    await click(app, '导出HTML');
    await app.driver.wait(async () => (await exports(app)).length === 1, 10000, 'an export on the desktop');
    const [file] = await exports(app);
    const html = await readFile(path.join(app.dirs.desktop, file), 'utf8');
    assert.match(html, /前端工程师简历/);
    assert.match(html, /<html/i);
    await text(app, '前端工程师简历', 'h1');
    await text(app, `已导出到 ${path.join(app.dirs.desktop, file)}`, 'span');
    assert.equal((await app.driver.findElements(By.css('[role=dialog]'))).length, 0);

    // A later click writes the document anew.
    await app.driver.sleep(1100);
    await click(app, '导出HTML');
    await app.driver.wait(async () => (await exports(app)).length === 2, 10000, 'a second export');
    // The newer export's notice takes the older one's place, clear of the header buttons.
    const second = (await exports(app)).sort().at(-1);
    await app.driver.wait(
      async () =>
        (await texts(app, '.notice-text')).filter((t) => t.startsWith('已导出到')).join() ===
        `已导出到 ${path.join(app.dirs.desktop, second)}`,
      10000,
      'one export notice, the newer one',
    );
    assert.deepEqual(await noticesCovering(app, '.back-link, .page-header button, .header-actions button'), []);
    await app.screenshot('after-export');
  });

  await t.test('the list shows the card, also after visiting another page', async () => {
    // The export notices (they offer to open the file) stay until closed.
    await closeNotices(app);
    await click(app, '← 返回列表');
    await app.driver.wait(async () => (await texts(app, '.card-title')).length === 1, 10000);
    assert.deepEqual(await texts(app, '.card-line'), ['7 个内容块 · 草稿']);
    await click(app, '证件管理');
    await click(app, '简历管理');
    await app.driver.wait(async () => (await texts(app, '.card-title')).join() === '前端工程师简历', 10000);
    await app.screenshot('resume-list');
    await app.driver.findElement(By.css('[data-testid=resume-card]')).click();
    await text(app, '前端工程师简历', 'h1');
  });
});
