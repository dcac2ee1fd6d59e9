import { describe, expect, it } from 'vitest';
import type { CharSpan, OcrResult } from '../../lib/types';
import { field } from '../../test/fakeCore';
import { applyMatches, settle, settleAll, uncertainInShown, uncertainLines } from './recognition';

const span = (start: number, length: number): CharSpan => ({ start, length });

describe('unsure characters of a proposal as the field shows it', () => {
  it.each([
    ['kept as read', '张三丰', '张三丰', [span(1, 2)], [span(1, 2)]],
    ['runs past the end are cut', 'AB', 'AB', [span(1, 5), span(7, 1)], [span(1, 1)]],
    ['nothing unsure', '张三', '张三', [], []],
    ['none said', '张三', '张三', null, []],
    // A date in another form: each unsure digit keeps its number and place from the right.
    ['a date reformatted', '1990年3月7日', '1990-03-07', [span(5, 1)], [span(6, 1)]],
    ['a date reformatted, year digits', '1990年3月7日', '1990-03-07', [span(2, 2), span(7, 1)], [span(2, 2), span(9, 1)]],
    ['a date with dots', '1990.03.07', '1990-03-07', [span(8, 2)], [span(8, 2)]],
    // Anything else reshaped, or an unsure character that is no digit: the whole value.
    ['an unsure letter in a reshaped value', '1990年3月7日', '1990-03-07', [span(4, 1)], [span(0, 10)]],
    ['an option chosen for the text', '男性', '男', [span(1, 1)], [span(0, 1)]],
  ])('%s', (_what, matched, shown, spans, want) => {
    expect(uncertainInShown(matched, shown, spans)).toEqual(want);
  });
});

describe('unsure characters from recognition to matching and back', () => {
  const ocr = (blocks: Array<CharSpan[] | null | undefined>): OcrResult => ({
    text: blocks.map((_, i) => `line ${i}`).join('\n'),
    confidence: 0.9,
    blocks: blocks.map((uncertain, i) => ({ text: `line ${i}`, confidence: 0.9, x: 0, y: 0, width: 0, height: 0, uncertain })),
  });

  it('sends each line\'s runs with its index, and nothing when the recogniser said nothing', () => {
    expect(uncertainLines(ocr([[span(0, 1)], [], [span(2, 3), span(6, 1)]]))).toEqual([
      { line: 0, start: 0, length: 1 },
      { line: 2, start: 2, length: 3 },
      { line: 2, start: 6, length: 1 },
    ]);
    expect(uncertainLines(ocr([[], null]))).toEqual([]);
    expect(uncertainLines(ocr([undefined, null]))).toBeUndefined();
  });

  it('keeps runs for filled-in and offered proposals until each is settled', () => {
    const fields = [field('a', '姓名'), field('b', '住址'), field('c', '号码')];
    const { proposals } = applyMatches(fields, { b: '北京' }, [
      { fieldId: 'a', fieldName: '姓名', matchedText: '张三', confidence: 0.8, uncertain: [span(1, 1)] },
      { fieldId: 'b', fieldName: '住址', matchedText: '上海市', confidence: 0.8, uncertain: [span(0, 1)] },
      { fieldId: 'c', fieldName: '号码', matchedText: '123', confidence: 0.8, uncertain: [] },
    ]);
    expect(proposals.marked).toEqual({ a: true, c: true });
    expect(proposals.offered).toEqual({ b: '上海市' });
    expect(proposals.uncertain).toEqual({ a: [span(1, 1)], b: [span(0, 1)] });
    expect(settle(proposals, 'a').uncertain).toEqual({ b: [span(0, 1)] });
    // Confirming all settles the filled-in ones; the offer keeps its marks.
    expect(settleAll(proposals).uncertain).toEqual({ b: [span(0, 1)] });
  });
});
