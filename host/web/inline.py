#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The page in one file: index.html with its style, its scripts, the program, the song and
# the worklet inside it, for a double-click from disk (file://, where a page can load
# nothing beside it). The modules become one script: their imports of one another go, and
# what they export is simply declared; the binary files are base64 text in window.driftFiles.
import base64
import re
import sys
from pathlib import Path

site, out = Path(sys.argv[1]), Path(sys.argv[2])
modules = ['crt.js', 'canvas.js', 'audio.js', 'keys.js', 'controls.js', 'main.js']


def text(name):
    return (site / name).read_text(encoding='utf-8')


def b64(name):
    return base64.b64encode((site / name).read_bytes()).decode('ascii')


def module_body(source):
    source = re.sub(r"^import .* from '\./[\w.]+';\n", '', source, flags=re.M)
    source = re.sub(r'^export (class|function|const) ', r'\1 ', source, flags=re.M)
    return source


program = text('drift.js').replace('export default createDrift;', '')
worklet = text('worklet.js').replace('\\', '\\\\').replace('`', '\\`').replace('${', '\\${')
bundle = '\n'.join([
    program,
    f"window.driftFiles = {{ createDrift, worklet: `{worklet}`,",
    f"  'drift.wasm': '{b64('drift.wasm')}',",
    f"  'song_3.mm': '{b64('song_3.mm')}' }};",
    *[module_body(text(name)) for name in modules],
]).replace('</script', '<\\/script')

page = text('index.html')
page = page.replace('<link rel="stylesheet" href="style.css">', f"<style>\n{text('style.css')}</style>")
page = page.replace('<link rel="modulepreload" href="drift.js">\n', '')
page = page.replace('href="icon.png"', f'href="data:image/png;base64,{b64("icon.png")}"')
page = re.sub(r'<script id="file-note">.*?</script>\n', '', page, flags=re.S)
page = page.replace('<script type="module" src="main.js"></script>\n', '')
page = page.replace('</body>', f'<script type="module">\n{bundle}\n</script>\n</body>')
out.write_text(page, encoding='utf-8')
