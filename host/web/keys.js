// SPDX-License-Identifier: MIT
// The keyboard: the browser's keys by their physical names (KeyboardEvent.code) go to the
// program, which turns them into scan codes; held keys come again as the browser repeats
// them, which is the typematic repeat. The page's own keys never reach the program:
// Alt+Enter toggles full screen as in the window, L copies a link to the moment on screen,
// ? shows the keys. A browser that reports the main Enter as NumpadEnter (Firefox under
// WebDriver does) gives the key it names, the keypad's Enter (E0 1C), which the demo and its
// sound menu take as Enter.
export function listenKeys(onKey, own) {
  const handle = (e, down) => {
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
    const page = e.code === 'Enter' && e.altKey ? own.fullScreen
      : plain && e.code === 'KeyL' ? own.link
      : plain && e.key === '?' ? own.help : null;
    if (page) {
      e.preventDefault();
      if (down && !e.repeat) page();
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
