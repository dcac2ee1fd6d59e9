import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BADGE_DAYS } from './expiry';
import { ExpiryBadge } from './ExpiryBadge';

describe('ExpiryBadge', () => {
  it.each([
    [null, null, false],
    [BADGE_DAYS + 1, null, false],
    [BADGE_DAYS, `${BADGE_DAYS} 天后到期`, false],
    [1, '1 天后到期', false],
    [0, '今天到期', false],
    [-1, '已过期', true],
  ])('%s days left: %s (expired look: %s)', (days, text, expired) => {
    const { container } = render(<ExpiryBadge days={days} />);
    const badge = container.querySelector('[data-testid=expiry-badge]');
    if (text === null) {
      expect(container).toBeEmptyDOMElement();
      return;
    }
    expect(badge).toHaveTextContent(text);
    expect(badge).toHaveClass('badge', 'expiry-badge');
    expect(badge!.classList.contains('expired')).toBe(expired);
  });
});
