// Opens the settings dialog at one of its entries from anywhere in the page
// (a status-bar menu, a hint); the application root, which owns the dialog, provides the opener.
let opener: ((at?: string) => void) | null = null;

export function provideSettingsOpener(open: (at?: string) => void): void {
  opener = open;
}

/** False when no root has provided an opener (a view window has no settings dialog). */
export function openSettingsAt(at?: string): boolean {
  if (!opener) return false;
  opener(at);
  return true;
}
