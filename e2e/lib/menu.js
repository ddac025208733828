// The native menu bar, driven by keyboard: F10 opens the application menu,
// Right moves along the bar, Down through a menu's items (separators skipped).
import { readFileSync } from 'node:fs';
import { menuDescription } from './paths.js';

export function menuKeys(id) {
  const { menus } = JSON.parse(readFileSync(menuDescription, 'utf8'));
  for (const [menuIndex, menu] of menus.entries()) {
    const items = menu.items.filter((entry) => !entry.separator);
    const itemIndex = items.findIndex((entry) => entry.id === id);
    if (itemIndex >= 0) {
      // The application menu comes before the document menus.
      return ['F10', ...Array(menuIndex + 1).fill('Right'), ...Array(itemIndex + 1).fill('Down'), 'Return'];
    }
  }
  throw new Error(`no menu item ${id}`);
}

export async function chooseMenuItem(desktop, windowId, id) {
  await desktop.activate(windowId);
  await desktop.key(...menuKeys(id));
}
