import { useEffect, useState } from 'react';
import { joinMonth, monthParts } from './entries';

const MONTHS = Array.from({ length: 12 }, (_, i) => String(i + 1).padStart(2, '0'));

function years(): string[] {
  const last = new Date().getFullYear() + 6;
  return Array.from({ length: last - 1950 + 1 }, (_, i) => String(last - i));
}

/**
 * A month as "YYYY-MM", chosen as a year and a month (two lists rather than a date input: the
 * web view's month input is a plain text box). A year chosen without its month stays shown and
 * the value stays "" until the month is chosen too.
 */
export function MonthField({
  id,
  label,
  value,
  disabled = false,
  onChange,
}: {
  id: string;
  label: string;
  value: string;
  disabled?: boolean;
  onChange(value: string): void;
}) {
  const [parts, setParts] = useState(() => monthParts(value));
  // A value set from outside (saved, undone) replaces what was chosen; a half-chosen month stays.
  useEffect(() => {
    setParts((current) => (value || joinMonth(current.year, current.month) ? monthParts(value) : current));
  }, [value]);

  function change(next: { year: string; month: string }) {
    setParts(next);
    const joined = joinMonth(next.year, next.month);
    if (joined !== value) onChange(joined);
  }

  return (
    <fieldset className="month-field" disabled={disabled}>
      <legend className="field-label">{label}</legend>
      <div className="month-selects">
        <select
          id={`${id}-year`}
          className="text-input"
          aria-label={`${label}年份`}
          value={parts.year}
          onChange={(e) => change({ ...parts, year: e.target.value })}
        >
          <option value="">年</option>
          {years().map((y) => (
            <option key={y} value={y}>
              {y}
            </option>
          ))}
        </select>
        <select
          id={`${id}-month`}
          className="text-input"
          aria-label={`${label}月份`}
          value={parts.month}
          onChange={(e) => change({ ...parts, month: e.target.value })}
        >
          <option value="">月</option>
          {MONTHS.map((m) => (
            <option key={m} value={m}>
              {`${Number(m)}月`}
            </option>
          ))}
        </select>
      </div>
    </fieldset>
  );
}
