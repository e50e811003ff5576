// SPDX-License-Identifier: MIT
// The keyboard: the browser's keys by their physical names (KeyboardEvent.code) go to the
// program, which turns them into scan codes; held keys come again as the browser repeats
// them, which is the typematic repeat. Alt+Enter toggles full screen as in the window.
export function listenKeys(onKey, onFullScreen) {
  const handle = (e, down) => {
    if (down && e.code === 'Enter' && e.altKey) {
      e.preventDefault();
      if (!e.repeat) onFullScreen();
      return;
    }
    const used = onKey(e.code, down);
    // The page keeps the keys the PC has (no scrolling by arrows or space), but leaves the
    // browser its own shortcuts.
    if (used && !e.ctrlKey && !e.metaKey && !/^F\d+$/.test(e.code)) e.preventDefault();
  };
  window.addEventListener('keydown', (e) => handle(e, true));
  window.addEventListener('keyup', (e) => handle(e, false));
}
