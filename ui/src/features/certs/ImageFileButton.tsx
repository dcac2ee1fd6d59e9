import { useRef, type ReactNode } from 'react';
import { IMAGE_TYPES } from './recognition';

/**
 * A button that opens the file chooser for one picture (PNG, JPEG, WebP) and hands the chosen
 * file on. The chooser's input is reset each time, so choosing the same file again still counts.
 */
export function ImageFileButton({
  icon,
  label,
  disabled,
  testId,
  onFile,
}: {
  icon: ReactNode;
  label: string;
  disabled: boolean;
  testId: string;
  onFile(file: File): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        className="btn-outline"
        disabled={disabled}
        onClick={() => input.current?.click()}
      >
        {icon}
        {` ${label}`}
      </button>
      <input
        ref={input}
        type="file"
        accept={IMAGE_TYPES}
        hidden
        data-testid={testId}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) onFile(file);
        }}
      />
    </>
  );
}
