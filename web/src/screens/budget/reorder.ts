// Reordering the categories of a group: where a dragged row lands, and the
// list with one row moved.

export interface RowBox {
  top: number;
  height: number;
}

/** The first row whose vertical middle is below the pointer, else the last. */
export function dropIndex(pointerY: number, rows: readonly RowBox[]): number {
  const index = rows.findIndex((row) => row.top + row.height / 2 > pointerY);
  return index === -1 ? rows.length - 1 : index;
}

/** The list with the item at `from` moved to `to` (both within the list). */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
