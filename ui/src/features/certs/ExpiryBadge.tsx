import { expiryBadge } from './expiry';

/**
 * The end-of-validity state beside the type, the same on the cards and in the detail view:
 * nothing while more than BADGE_DAYS remain or nothing readable is stored.
 */
export function ExpiryBadge({ days }: { days: number | null }) {
  const text = expiryBadge(days);
  if (text === null) return null;
  const expired = days !== null && days < 0;
  return (
    <span className={expired ? 'badge expiry-badge expired' : 'badge expiry-badge'} data-testid="expiry-badge">
      {text}
    </span>
  );
}
