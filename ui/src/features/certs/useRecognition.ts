import { useRef, useState, type ClipboardEvent, type DragEvent } from 'react';
import { notifyFailure } from '../../lib/notices';
import type { CertType, FieldMatchResult, OcrQualityReason, OcrResult } from '../../lib/types';
import * as api from './api';
import { photoStore } from './photoStore';
import { betterType, fileBytes, firstImageFile, uncertainLines, withBoxes } from './recognition';

/** The picture whose text was recognised; stored with the certificate when it is saved. */
export interface RecognizedPhoto {
  bytes: number[];
  ocrText: string;
  /** The picture's size as shown, which the proposals' boxes refer to; 0 when unknown. */
  width: number;
  height: number;
  /** Clockwise degrees the picture turns for its text to stand upright; its scan starts so. */
  rotation: number;
}

export interface TypeSuggestion {
  type: CertType;
  result: FieldMatchResult;
}

interface Options {
  typeId: string;
  /** Other types offered when the text fits one of them better (new certificates only). */
  otherTypes: CertType[];
  /** Applies a match result for `typeId` to the dialog; `switchType`: make it the dialog's type. */
  onMatched(result: FieldMatchResult, typeId: string, switchType: boolean): void;
  /** Whether the person has changed nothing yet: a better-fitting type is then taken at once. */
  untouched(): boolean;
}

/** The picture on the desktop clipboard, read by the shell; null when there is none. */
async function clipboardImage(): Promise<number[] | null> {
  try {
    return await api.readClipboardImage();
  } catch (error) {
    notifyFailure(error, 'recognition');
    return null;
  }
}

/**
 * Recognition inside the certificate dialog: one picture at a time (chosen, dropped or pasted),
 * recognised by the core and matched against the dialog's type. A failure changes nothing in the
 * dialog; its text is shown as a notice.
 */
export function useRecognition({ typeId, otherTypes, onMatched, untouched }: Options) {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [photo, setPhoto] = useState<RecognizedPhoto | null>(null);
  const [unmatched, setUnmatched] = useState<string[]>([]);
  const [suggestion, setSuggestion] = useState<TypeSuggestion | null>(null);
  const [switchedTo, setSwitchedTo] = useState<string | null>(null);
  // Why the last photo does not read reliably; null when it does.
  const [warning, setWarning] = useState<OcrQualityReason | null>(null);

  async function suggest(ocr: OcrResult, result: FieldMatchResult) {
    const counts = await Promise.all(
      otherTypes.map(async (type) => {
        // A type that cannot be matched is simply not suggested.
        const found = await photoStore.getState().matchQuietly(ocr.text, type.id, uncertainLines(ocr));
        const other = found && withBoxes(found, ocr);
        return { typeId: type.id, type, result: other, matched: other?.matches.length ?? 0 };
      }),
    );
    const best = betterType(typeId, [
      { typeId, type: null, result, matched: result.matches.length },
      ...counts,
    ]);
    if (!best?.type || !best.result) {
      setSuggestion(null);
    } else if (untouched()) {
      switchTo({ type: best.type, result: best.result });
      setSwitchedTo(best.type.name);
    } else {
      setSuggestion({ type: best.type, result: best.result });
    }
  }

  function switchTo(to: TypeSuggestion) {
    setUnmatched(to.result.unmatchedText);
    onMatched(to.result, to.type.id, true);
    setSuggestion(null);
  }

  async function recognize(file: File) {
    await recognizeBytes(() => fileBytes(file));
  }

  async function recognizeBytes(getBytes: () => Promise<number[] | null>) {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const bytes = await getBytes();
      if (!bytes) return; // nothing to recognise
      const { recognize: read, matchFields } = photoStore.getState();
      const ocr = await read(bytes);
      const result = withBoxes(await matchFields(ocr.text, typeId, uncertainLines(ocr)), ocr);
      setPhoto({
        bytes,
        ocrText: ocr.text,
        width: ocr.imageWidth ?? 0,
        height: ocr.imageHeight ?? 0,
        rotation: ocr.rotation ?? 0,
      });
      setUnmatched(result.unmatchedText);
      setWarning(ocr.quality && !ocr.quality.ok ? ocr.quality.reason : null);
      setSuggestion(null);
      setSwitchedTo(null);
      onMatched(result, typeId, false);
      if (otherTypes.length > 0) await suggest(ocr, result);
    } catch {
      // Shown as a notice; the dialog stays as it was.
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  /** Switches to the suggested type: its matches replace the dialog's values. */
  function acceptSuggestion() {
    if (suggestion) switchTo(suggestion);
  }

  function take(files: FileList | null | undefined, event: { preventDefault(): void }) {
    const file = firstImageFile(files);
    if (!file) return;
    event.preventDefault();
    void recognize(file);
  }

  // Spread onto the dialog: a picture dropped or pasted anywhere on it is recognised; pasted
  // text still goes into the focused input.
  const dropTarget = {
    onDragOver(e: DragEvent) {
      if (Array.from(e.dataTransfer?.types ?? []).includes('Files')) e.preventDefault();
    },
    onDrop(e: DragEvent) {
      take(e.dataTransfer?.files, e);
    },
    onPaste(e: ClipboardEvent) {
      const data = e.clipboardData;
      if (firstImageFile(data?.files)) {
        take(data?.files, e);
        return;
      }
      // The window's web view hands over a pasted image (or a copied image file) without any
      // data: the shell reads the desktop clipboard instead. Pasted text goes to the input.
      if (data && Array.from(data.types ?? []).some((t) => t.startsWith('text/'))) return;
      e.preventDefault();
      void recognizeBytes(clipboardImage);
    },
  };

  return {
    busy,
    photo,
    unmatched,
    suggestion,
    switchedTo,
    warning,
    recognize,
    acceptSuggestion,
    dropTarget,
  };
}
