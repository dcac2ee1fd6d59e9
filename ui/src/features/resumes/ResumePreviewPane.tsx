import { useEffect, useRef, useState } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import type { Resume, ResumeTemplateId } from '../../lib/types';
import { previewStore } from './previewStore';
import { onResumeChange, resumeStore } from './resumeStore';

export const TEMPLATES: { id: ResumeTemplateId; name: string; note: string }[] = [
  { id: 'clean', name: '简洁', note: '单栏，留白充足' },
  { id: 'sidebar', name: '侧栏', note: '双栏，联系方式在侧栏' },
  { id: 'classic', name: '经典', note: '衬线字体，传统排版' },
];

const FONT_SIZES = [9, 10, 11, 12, 13];
const ACCENT_REST_MS = 400;

export const CANNOT_FIT = (pages: number) => `内容较多，压缩后仍需 ${pages} 页。可以删减内容或减小字号。`;

/** Template, accent colour, font size and 压缩到一页: each choice is stored at once. */
export function ResumeStylePanel({ resume }: { resume: Resume }) {
  const style = resume.style;
  const preview = previewStore((s) => (s.resumeId === resume.id ? s.preview : null));
  const [accent, setAccent] = useState(style.accent);
  useEffect(() => setAccent(style.accent), [style.accent]);
  const set = (change: Partial<typeof style>) => ignoreFailure(resumeStore.getState().setStyle(change));
  // A colour chooser may report every step of a drag: the colour is stored once it rests.
  const accentTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(accentTimer.current), []);
  function chooseAccent(value: string) {
    setAccent(value);
    clearTimeout(accentTimer.current);
    accentTimer.current = setTimeout(() => set({ accent: value }), ACCENT_REST_MS);
  }

  return (
    <div className="style-panel">
      <fieldset className="template-picker">
        <legend className="field-label">模板</legend>
        <div className="template-options">
          {TEMPLATES.map((t) => (
            <label key={t.id} className={t.id === style.templateId ? 'template-option chosen' : 'template-option'}>
              <input
                type="radio"
                name={`template-${resume.id}`}
                value={t.id}
                checked={t.id === style.templateId}
                onChange={() => set({ templateId: t.id })}
              />
              <span className="template-name">{t.name}</span>
              <span className="template-note">{t.note}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <div className="style-row">
        <label className="style-control">
          <span className="field-label">强调色</span>
          <input
            type="color"
            className="color-input"
            value={accent}
            onChange={(e) => chooseAccent(e.target.value)}
          />
        </label>
        <label className="style-control">
          <span className="field-label">字号</span>
          <select
            className="text-input"
            value={style.fontSize}
            onChange={(e) => set({ fontSize: Number(e.target.value) })}
          >
            {FONT_SIZES.map((n) => (
              <option key={n} value={n}>{`${n} 磅`}</option>
            ))}
          </select>
        </label>
        <label className="style-check">
          <input type="checkbox" checked={style.onePage} onChange={(e) => set({ onePage: e.target.checked })} />
          压缩到一页
        </label>
      </div>
      <p className="fit-note" aria-live="polite">
        {style.onePage && preview && !preview.fits ? CANNOT_FIT(preview.pageCount) : ''}
      </p>
    </div>
  );
}

/**
 * The résumé as the PDF will print it, rendered by the core: again PREVIEW_DELAY_MS after the
 * latest change (typing included), while it is shown.
 */
export function ResumePreviewPane({ resume }: { resume: Resume }) {
  const preview = previewStore((s) => (s.resumeId === resume.id ? s.preview : null));
  const busy = previewStore((s) => s.busy);

  useEffect(() => {
    const { schedule, refresh, stop } = previewStore.getState();
    ignoreFailure(refresh(resume.id));
    const off = onResumeChange(() => schedule(resume.id));
    return () => {
      off();
      stop();
    };
  }, [resume.id]);

  const count = preview?.pages.length ?? 0;
  return (
    <section className="preview-pane" aria-label="预览" aria-busy={busy || undefined} data-testid="resume-preview">
      <ResumeStylePanel resume={resume} />
      <div className="preview-state" aria-hidden="true">
        {busy ? '正在更新预览…' : count > 0 ? `共 ${count} 页` : ''}
      </div>
      <div className="preview-pages">
        {preview?.pages.map((page, i) => (
          <img key={i} className="preview-page" src={page} alt={`第 ${i + 1} 页，共 ${count} 页`} />
        ))}
      </div>
    </section>
  );
}
