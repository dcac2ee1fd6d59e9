import { Copy, ScanText } from '../../lib/icons';
import { copySecret } from '../../lib/clipboard';
import type { CharSpan, OcrQualityReason } from '../../lib/types';
import type { TypeSuggestion } from './useRecognition';
import { ImageFileButton } from './ImageFileButton';

/** What the dialog says beside a reading of a photo that does not read reliably. */
export const QUALITY_WARNINGS: Record<OcrQualityReason, string> = {
  blurred: '照片模糊，请重拍',
  too_dark: '光线太暗',
  too_small: '证件太小，请靠近拍摄',
  no_document: '没有找到证件',
};

/** The dialog's "recognise a photo" button with its hidden file chooser and what it is doing. */
export function RecognizeButton({
  busy,
  onFile,
  suggestion,
  onAcceptSuggestion,
  switchedTo,
  warning = null,
}: {
  busy: boolean;
  onFile(file: File): void;
  suggestion: TypeSuggestion | null;
  onAcceptSuggestion(): void;
  /** The type recognition switched the untouched dialog to, to say so. */
  switchedTo: string | null;
  /** Why the last photo does not read reliably, said beside what was read. */
  warning?: OcrQualityReason | null;
}) {
  return (
    <div className="recognize-row">
      <ImageFileButton
        icon={<ScanText size={14} />}
        label="识别证件照片"
        disabled={busy}
        testId="recognize-file"
        onFile={onFile}
      />
      {busy && (
        <span className="recognize-busy" role="status">
          正在识别…
        </span>
      )}
      {!busy && suggestion && (
        <button
          type="button"
          className="type-suggestion"
          title="切换类型后，各字段按新类型重新填写"
          onClick={onAcceptSuggestion}
        >
          {`看起来是：${suggestion.type.name}`}
          <span className="type-suggestion-action">切换为此类型</span>
        </button>
      )}
      {!busy && !suggestion && switchedTo !== null && (
        <span className="recognize-switched" role="status">
          {`已按识别结果切换为“${switchedTo}”`}
        </span>
      )}
      {!busy && warning && (
        <span className="recognize-warning" role="status" data-testid="recognize-warning">
          {QUALITY_WARNINGS[warning]}
        </span>
      )}
      {!busy && <span className="recognize-hint">也可以把图片拖到这里或粘贴</span>}
    </div>
  );
}

/** What a mark on a character says. */
export const UNCERTAIN_HINT = '可能识别有误';

/**
 * A recognised value with the characters the recogniser was unsure of underlined, followed by
 * how many there are ("2 个字符可能识别有误"), which screen readers read with the note.
 */
export function UncertainValue({
  text,
  spans,
  masked = false,
}: {
  text: string;
  spans: CharSpan[];
  /** A sensitive field's value: each character shown as a dot, the unsure ones marked. */
  masked?: boolean;
}) {
  const chars = Array.from(text).map((c) => (masked ? '•' : c));
  const unsure = new Set<number>();
  for (const s of spans) {
    for (let i = Math.max(0, s.start); i < Math.min(chars.length, s.start + s.length); i++) unsure.add(i);
  }
  if (unsure.size === 0) return null;
  const parts: { text: string; unsure: boolean }[] = [];
  chars.forEach((c, i) => {
    const last = parts[parts.length - 1];
    if (last && last.unsure === unsure.has(i)) last.text += c;
    else parts.push({ text: c, unsure: unsure.has(i) });
  });
  return (
    <span className="uncertain-value" data-testid="uncertain-value">
      <span className="uncertain-text">
        {parts.map((p, k) =>
          p.unsure ? (
            <mark key={k} className="uncertain-char" title={UNCERTAIN_HINT}>
              {p.text}
            </mark>
          ) : (
            <span key={k}>{p.text}</span>
          ),
        )}
      </span>
      <span className="uncertain-count">{`${unsure.size} 个字符${UNCERTAIN_HINT}`}</span>
    </span>
  );
}

/**
 * Marks a field filled by recognition until the person edits or accepts it; the characters the
 * recogniser was unsure of are shown marked in the value.
 */
export function ProposalNote({
  id,
  onAccept,
  value = '',
  uncertain = [],
  masked = false,
}: {
  id: string;
  onAccept(): void;
  value?: string;
  uncertain?: CharSpan[];
  /** The field is sensitive: the value is not shown, only where its unsure characters are. */
  masked?: boolean;
}) {
  return (
    <div className="proposal-note" id={id}>
      <span>识别结果，请核对</span>
      <UncertainValue text={value} spans={uncertain} masked={masked} />
      <button type="button" className="link-button" onClick={onAccept}>
        确认
      </button>
    </div>
  );
}

/** A recognised text a select field has no option for: shown so the person can choose. */
export function UnfitNote({ id, text }: { id: string; text: string }) {
  return (
    <div className="proposal-offer" id={id}>
      {`识别结果“${text}”不在选项中，请手动选择`}
    </div>
  );
}

/** A recognised value for a field the person had already filled, offered instead of applied. */
export function ProposalOffer({
  text,
  onTake,
  uncertain = [],
}: {
  text: string;
  onTake(): void;
  uncertain?: CharSpan[];
}) {
  return (
    <div className="proposal-offer">
      <span>{`识别结果：${text}`}</span>
      <UncertainValue text={text} spans={uncertain} />
      <button type="button" className="link-button" onClick={onTake}>
        采用
      </button>
    </div>
  );
}

/**
 * Recognised lines no field took, each selectable and copyable. A line may hold a number read
 * off the document, so it is copied like a sensitive value: the window clears it again.
 */
export function UnmatchedLines({ lines }: { lines: string[] }) {
  if (lines.length === 0) return null;
  return (
    <div className="unmatched" data-testid="unmatched-lines">
      <div className="field-label">未匹配的识别文字</div>
      <ul>
        {lines.map((line, i) => (
          <li key={`${i}-${line}`}>
            <span className="unmatched-text">{line}</span>
            <button
              type="button"
              className="icon-button"
              aria-label={`复制：${line}`}
              onClick={() => void copySecret(line)}
            >
              <Copy size={14} />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
