// The résumé builder in the window: a header and dated entries written in place, an entry moved
// with the keyboard, the preview beside the editor following the typing and the template, the
// PDF exported and every page of it rendered with poppler's pdftoppm into the artefacts; the page
// in the light and the dark theme at 1280×800 and at the window's minimum size (800×560), where
// the preview folds behind a toggle and the title keeps its width.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { Key } from 'selenium-webdriver';
import { By, artifactsDir, useApp } from '../lib/harness.mjs';
import { act, click, closeNotices, find, gone, signIn, text, typeInto, useAccountService, waitFor } from './support.mjs';

const run = promisify(execFile);
const WAIT = 10000;

async function resize(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.driver
    .wait(
      async () => (await app.driver.executeScript('return [innerWidth, innerHeight];')).join() === `${width},${height}`,
      WAIT,
      `window at ${width}×${height}`,
    )
    .catch(() => {}); // the window manager may add decorations; the screenshot shows what it got
  await app.settle();
}

/** The stored résumé (there is one). */
async function stored(app) {
  return (await app.call('list_resumes'))[0];
}

/** The source of every preview page shown, in order. */
async function previewPages(app) {
  return app.driver.executeScript(
    'return [...document.querySelectorAll(".preview-page")].map((img) => img.complete && img.naturalWidth > 0 ? img.src : "");',
  );
}

/** Waits until the preview shows pages different from `before`; returns them. */
async function previewChanged(app, before, what) {
  return waitFor(
    app,
    async () => {
      const pages = await previewPages(app);
      return pages.length > 0 && !pages.includes('') && pages.join() !== before.join() ? pages : false;
    },
    what,
  );
}

/** The input of an entry (by its place in the section) named by its label. */
async function entryInput(app, section, index, label) {
  return act(app, async () => {
    const block = await app.driver.findElement(By.css(`[data-testid=resume-block][aria-label="${section}"]`));
    const entries = await block.findElements(By.css('[data-testid=resume-entry]'));
    const entry = entries[index];
    const labelEl = await entry.findElement(By.xpath(`.//label[normalize-space(.)='${label}']`));
    return entry.findElement(By.id(await labelEl.getAttribute('for')));
  });
}

async function choose(app, section, index, selectLabel, value) {
  await act(app, async () => {
    const block = await app.driver.findElement(By.css(`[data-testid=resume-block][aria-label="${section}"]`));
    const entry = (await block.findElements(By.css('[data-testid=resume-entry]')))[index];
    const select = await entry.findElement(By.css(`select[aria-label="${selectLabel}"]`));
    await (await select.findElement(By.css(`option[value="${value}"]`))).click();
  });
}

async function addEntry(app, section) {
  const count = async () =>
    (await app.driver.findElements(By.css(`[data-testid=resume-block][aria-label="${section}"] [data-testid=resume-entry]`))).length;
  const before = await count();
  await click(app, '添加条目', `[data-testid=resume-block][aria-label="${section}"]`);
  await waitFor(app, async () => (await count()) === before + 1, `an entry added to ${section}`);
}

/** Width of the résumé title and whether the preview is beside the editor. */
async function layout(app) {
  return app.driver.executeScript(`
    const title = document.querySelector('h1.resume-title');
    return {
      title: title ? title.getBoundingClientRect().width : 0,
      beside: !!document.querySelector('.resume-layout.beside'),
      toggle: [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '预览与样式'),
    };`);
}

/** The page at 1280×800 and at the minimum size, with the preview opened there too. */
async function screenshotsAtBothSizes(app, theme) {
  await closeNotices(app);
  await resize(app, 1280, 800);
  await waitFor(app, async () => (await layout(app)).beside, 'the preview beside the editor');
  await previewChanged(app, [], 'the preview shown');
  await app.screenshot(`${theme}-1280x800`);

  await resize(app, 800, 560);
  const small = await waitFor(app, async () => {
    const l = await layout(app);
    return !l.beside && l.toggle ? l : false;
  }, 'the preview folded at the minimum size');
  assert.ok(small.title >= 300, `the title keeps its width at the minimum size: ${small.title}px`);
  await app.screenshot(`${theme}-800x560`);
  await click(app, '预览与样式');
  await previewChanged(app, [], 'the preview opened at the minimum size');
  await app.screenshot(`${theme}-800x560-preview`);
  await click(app, '收起预览');
  await resize(app, 1280, 800);
}

test('résumé builder: entries, preview, templates, PDF pages', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'resume-builder' });
  await signIn(app, service, '13700137020');
  await resize(app, 1280, 800);

  await click(app, '简历管理');
  await click(app, '创建简历');
  const title = await find(app, 'input[placeholder="简历标题"]');
  await typeInto(title, '后端工程师简历');
  await title.sendKeys(Key.ENTER);
  await text(app, '后端工程师简历', 'h1');

  await t.test('the header is written and saved when the focus leaves it', async () => {
    const values = {
      'resume-header-name': '王五',
      'resume-header-targetRole': '后端工程师',
      'resume-header-phone': '13700137020',
      'resume-header-email': 'wangwu@example.com',
      'resume-header-city': '杭州',
    };
    for (const [id, value] of Object.entries(values)) {
      await act(app, async () => typeInto(await app.driver.findElement(By.id(id)), value));
    }
    await act(app, async () => (await app.driver.findElement(By.css('h1.resume-title'))).click());
    await waitFor(app, async () => (await stored(app)).header.email === 'wangwu@example.com', 'the header saved');
    const { header } = await stored(app);
    assert.deepEqual(
      [header.name, header.targetRole, header.phone, header.city],
      ['王五', '后端工程师', '13700137020', '杭州'],
    );
  });

  await t.test('two jobs are written as entries and the later one moved up with Alt+↑', async () => {
    await addEntry(app, '工作经历');
    await typeInto(await entryInput(app, '工作经历', 0, '公司'), '甲科技有限公司');
    await typeInto(await entryInput(app, '工作经历', 0, '职位'), '后端工程师');
    await typeInto(await entryInput(app, '工作经历', 0, '地点'), '杭州');
    await choose(app, '工作经历', 0, '开始年份', '2019');
    await choose(app, '工作经历', 0, '开始月份', '07');
    await choose(app, '工作经历', 0, '结束年份', '2022');
    await choose(app, '工作经历', 0, '结束月份', '03');
    const bullets = await entryInput(app, '工作经历', 0, '要点（每行一条）');
    await bullets.click();
    await bullets.sendKeys('负责订单服务的设计与开发', Key.ENTER, '将接口延迟降低 40%');

    await addEntry(app, '工作经历');
    await typeInto(await entryInput(app, '工作经历', 1, '公司'), '乙网络股份有限公司');
    await typeInto(await entryInput(app, '工作经历', 1, '职位'), '高级后端工程师');
    await choose(app, '工作经历', 1, '开始年份', '2022');
    await choose(app, '工作经历', 1, '开始月份', '04');
    await act(app, async () => {
      const entry = (await app.driver.findElements(By.css('[data-testid=resume-block][aria-label="工作经历"] [data-testid=resume-entry]')))[1];
      await (await entry.findElement(By.xpath(".//label[normalize-space(.)='至今']/input"))).click();
    });
    const moving = await entryInput(app, '工作经历', 1, '公司');
    await moving.click();
    await moving.sendKeys(Key.chord(Key.ALT, Key.ARROW_UP));
    await waitFor(
      app,
      async () => {
        const work = (await stored(app)).blocks.find((b) => b.title === '工作经历');
        return work.entries.map((e) => e.organisation).join() === '乙网络股份有限公司,甲科技有限公司';
      },
      'the later job moved first',
    );
    // The focus stayed in the moved entry and the move was said.
    assert.equal(await app.driver.switchTo().activeElement().getAttribute('value'), '乙网络股份有限公司');
    await text(app, '“乙网络股份有限公司”已移到第 1 项，共 2 项', 'span');

    const work = (await stored(app)).blocks.find((b) => b.title === '工作经历');
    assert.equal(work.kind, 'entries');
    assert.deepEqual(work.entries[0], { ...work.entries[0], start: '2022-04', end: '', current: true, role: '高级后端工程师' });
    assert.deepEqual(work.entries[1].bullets, ['负责订单服务的设计与开发', '将接口延迟降低 40%']);
    assert.equal(work.entries[1].end, '2022-03');
    await app.screenshot('entries-written');
  });

  let pages;
  await t.test('the preview beside the editor follows the typing', async () => {
    assert.equal((await layout(app)).beside, true);
    pages = await previewChanged(app, [], 'a preview');
    const evaluation = await find(app, 'textarea[aria-label="自我评价"]');
    await evaluation.click();
    await evaluation.sendKeys('热爱技术，乐于分享');
    pages = await previewChanged(app, pages, 'the preview after typing');
    // Rendered from what was stored, so the typing was saved without leaving the field.
    const { blocks } = await stored(app);
    assert.equal(blocks.find((b) => b.title === '自我评价').contentJson, '热爱技术，乐于分享');
    await app.screenshot('preview-clean');
  });

  await t.test('each template is drawn in the preview', async () => {
    for (const [name, id] of [['侧栏', 'sidebar'], ['经典', 'classic'], ['简洁', 'clean']]) {
      await act(app, async () => (await app.driver.findElement(By.xpath(`//label[contains(@class,'template-option')][.//span[normalize-space(.)='${name}']]`))).click());
      await waitFor(app, async () => (await stored(app)).style.templateId === id, `template ${id} stored`);
      pages = await previewChanged(app, pages, `the preview in ${id}`);
      await app.screenshot(`preview-${id}`);
    }
  });

  await t.test('the PDF is exported and every page rendered', async () => {
    await act(app, async () => (await app.driver.findElement(By.xpath(`//label[contains(@class,'template-option')][.//span[normalize-space(.)='侧栏']]`))).click());
    await waitFor(app, async () => (await stored(app)).style.templateId === 'sidebar', 'template sidebar stored');
    await click(app, '导出PDF');
    let files = [];
    await waitFor(
      app,
      async () => (files = (await readdir(app.dirs.desktop)).filter((f) => f.endsWith('.pdf'))).length === 1,
      'a PDF on the desktop',
    );
    assert.match(files[0], /^王五_后端工程师_简历(_\d+)?\.pdf$/);
    const file = path.join(app.dirs.desktop, files[0]);
    await text(app, `已导出到 ${file}`, 'span');
    const { stdout } = await run('pdftotext', ['-enc', 'UTF-8', file, '-']);
    for (const expected of ['王五', '后端工程师', 'wangwu@example.com', '乙网络股份有限公司', '甲科技有限公司', '至今',
      '负责订单服务的设计与开发', '热爱技术，乐于分享']) {
      assert.ok(stdout.includes(expected), `${expected} in:\n${stdout}`);
    }
    assert.ok(stdout.indexOf('乙网络股份有限公司') < stdout.indexOf('甲科技有限公司'), 'the moved job comes first');

    const prefix = path.join(artifactsDir, 'resume-builder-pdf-page');
    for (const old of (await readdir(artifactsDir)).filter((f) => f.startsWith('resume-builder-pdf-page'))) {
      await rm(path.join(artifactsDir, old));
    }
    await run('pdftoppm', ['-png', '-r', '80', file, prefix]);
    const rendered = (await readdir(artifactsDir)).filter((f) => f.startsWith('resume-builder-pdf-page'));
    const { stdout: info } = await run('pdfinfo', [file]);
    const count = Number(/Pages:\s+(\d+)/.exec(info)[1]);
    assert.equal(rendered.length, count, `every page rendered: ${rendered.join(', ')}`);
  });

  await t.test('a photo is chosen, cropped to 3:4 and drawn in the side bar', async () => {
    // Any picture will do: the first page just rendered.
    const [picture] = (await readdir(artifactsDir)).filter((f) => f.startsWith('resume-builder-pdf-page')).sort();
    await closeNotices(app);
    const chooser = await find(app, '[data-testid=resume-photo-input]');
    await chooser.sendKeys(path.join(artifactsDir, picture));
    const box = await find(app, '[role=dialog] [data-testid=crop-box]');
    await box.sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN);
    await app.screenshot('crop-dialog');
    await click(app, '使用此照片', '[role=dialog]');
    await gone(app, '[role=dialog]');
    await waitFor(app, async () => (await stored(app)).header.hasPhoto, 'the photo stored');
    await find(app, '.photo-frame img[alt="简历照片"]');
    pages = await previewChanged(app, pages, 'the preview with the photo');
    await app.screenshot('photo');
  });

  await t.test('light theme at 1280×800 and at the minimum size', async () => {
    await screenshotsAtBothSizes(app, 'light');
  });
});

test('résumé builder in the dark theme', async (t) => {
  const service = await useAccountService(t);
  const app = await useApp(t, { name: 'resume-builder-dark', env: { GTK_THEME: 'Adwaita:dark' } });
  await signIn(app, service, '13700137021');
  const created = await app.call('create_resume', { title: '产品经理简历', templateId: 'classic' });
  await app.call('set_resume_header', {
    resumeId: created.id,
    header: { name: '赵六', targetRole: '产品经理', phone: '13700137021', email: 'zhaoliu@example.com', city: '深圳', links: [], hasPhoto: false },
  });
  const work = created.blocks.find((b) => b.kind === 'entries');
  await app.call('add_resume_entry', {
    blockId: work.id,
    entry: { id: '', start: '2020-01', end: '', current: true, organisation: '丙科技', role: '产品经理', location: '深圳', bullets: ['负责会员产品'] },
  });
  await click(app, '简历管理');
  await (await text(app, '产品经理简历', 'div')).click();
  await text(app, '产品经理简历', 'h1');
  await screenshotsAtBothSizes(app, 'dark');
});
