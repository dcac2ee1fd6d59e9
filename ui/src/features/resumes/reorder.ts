import { useState, type DragEvent, type KeyboardEvent } from 'react';
import { ignoreFailure } from '../../lib/ignore';
import { announce } from '../../lib/notices';

/**
 * Moving items of a list by dragging their handle onto another item, and with Alt+↑ / Alt+↓
 * anywhere inside an item. Each move is said through the polite live region ("已移到第 2 项，共
 * 3 项"), and the focus stays where it was: moving a node in the document takes the focus off it.
 * `move` resolves once the core has the new order.
 */
export function useReorder({
  count,
  nameOf,
  move,
}: {
  count: number;
  nameOf(index: number): string;
  move(from: number, to: number): Promise<void>;
}) {
  const [dragging, setDragging] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);

  async function moveKeepingFocus(from: number, to: number) {
    if (to < 0 || to >= count || to === from) return;
    const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const name = nameOf(from);
    await move(from, to);
    if (focused?.isConnected && document.activeElement !== focused) focused.focus();
    announce(`“${name}”已移到第 ${to + 1} 项，共 ${count} 项`);
  }

  function end() {
    setDragging(null);
    setOver(null);
  }

  return {
    /** The item: a drop target and the place Alt+↑ / Alt+↓ work. */
    itemProps(index: number) {
      return {
        'data-drop-target': (dragging !== null && over === index && dragging !== index) || undefined,
        onDragOver(e: DragEvent<HTMLElement>) {
          if (dragging === null) return;
          e.preventDefault();
          e.stopPropagation();
          e.dataTransfer.dropEffect = 'move';
          setOver(index);
        },
        onDrop(e: DragEvent<HTMLElement>) {
          if (dragging === null) return;
          e.preventDefault();
          e.stopPropagation();
          const from = dragging;
          end();
          ignoreFailure(moveKeepingFocus(from, index));
        },
        onKeyDown(e: KeyboardEvent<HTMLElement>) {
          if (!e.altKey || e.ctrlKey || e.metaKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
          // Handled here only: an entry's move is not also its section's.
          e.preventDefault();
          e.stopPropagation();
          ignoreFailure(moveKeepingFocus(index, index + (e.key === 'ArrowUp' ? -1 : 1)));
        },
      };
    },
    /** The grip the item is dragged by. */
    handleProps(index: number) {
      return {
        draggable: true,
        'aria-keyshortcuts': 'Alt+ArrowUp Alt+ArrowDown',
        onDragStart(e: DragEvent<HTMLElement>) {
          e.stopPropagation();
          e.dataTransfer.effectAllowed = 'move';
          e.dataTransfer.setData('text/plain', nameOf(index));
          setDragging(index);
        },
        onDragEnd: end,
      };
    },
  };
}
