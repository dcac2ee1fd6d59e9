import { ChevronLeft } from '../lib/icons';

export function BackLink({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="back-link" onClick={onClick}>
      <ChevronLeft size={16} />
      {' 返回列表'}
    </button>
  );
}
