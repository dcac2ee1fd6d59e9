import { useEffect, useState } from 'react';
import { CircleAlert } from '../lib/icons';

// Errors that belong to one input are shown under it, mark it invalid and are read with it.

export function fieldErrorId(inputId: string): string {
  return `${inputId}-error`;
}

/**
 * The attributes of an input that may carry an error: aria-invalid while it does, and
 * aria-describedby naming the error and any other descriptions (hints, strength texts).
 */
export function fieldProps(
  inputId: string,
  error: string | null | undefined,
  ...descriptions: (string | undefined)[]
): { 'aria-invalid': true | undefined; 'aria-describedby': string | undefined } {
  const ids = descriptions.filter((d): d is string => !!d);
  if (error) ids.push(fieldErrorId(inputId));
  return {
    'aria-invalid': error ? true : undefined,
    'aria-describedby': ids.length > 0 ? ids.join(' ') : undefined,
  };
}

/** The error text under an input; nothing while there is none. */
export function FieldError({ inputId, error }: { inputId: string; error: string | null | undefined }) {
  if (!error) return null;
  return (
    <p className="field-error" id={fieldErrorId(inputId)}>
      <CircleAlert size={12} aria-hidden="true" />
      <span>{error}</span>
    </p>
  );
}

/**
 * Moves the focus to an input once the render that marks it invalid is on the screen, so a
 * screen reader announces the field together with its error. Returns the function to ask for it.
 */
export function useFocusAfterRender(): (inputId: string) => void {
  const [request, setRequest] = useState<{ id: string } | null>(null);
  useEffect(() => {
    if (request) document.getElementById(request.id)?.focus();
  }, [request]);
  return (id) => setRequest({ id });
}
