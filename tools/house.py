#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The house as drawn from the code: reads the #include lines of our folders and fails on an
# arrow that runs back up (host -> the demo's rooms -> state -> pc), on a room of host/
# including one it may not (docs/HACKING.md says which), on a room of the demo including
# control/ (the top of the demo, which calls every scene), on a circle of includes, on a
# folder of host/ that is no room, and on SDL's or OpenGL's headers anywhere but the window's SDL files.
# With --self-test it first checks that each of those faults is found in a small made-up tree.
import os
import re
import sys

LAYERS = {"pc": 0, "state": 1, "control": 2, "video": 2, "xmem": 2, "music": 2, "scenes": 2, "data": 2, "host": 3}
# control/ runs the demo: it calls the scenes and the subsystems, so none of them calls on it.
DEMO_TOP = "control"
ROOMS = {"capture", "kit", "window", "web"}  # host/'s folders; its own files are the program's room
# The program's headers that the rooms below it may use: words of the whole run (exit codes,
# the start moment and a run played again, the options, Ctrl+C, the quoting of input).
VOCABULARY = {"host/ExitCodes.h", "host/StartAt.h", "host/Options.h", "host/Interrupt.h", "host/Quote.h"}
# The rooms each room may include besides itself and the vocabulary. The page's WebHost.cpp is
# the page's program (its main() runs the run), so the page may use the program's room.
MAY_INCLUDE = {
    "program": {"capture", "kit", "window"},
    "capture": {"kit"},
    "kit": set(),
    "window": {"kit"},
    "web": {"kit", "program"},
}
# Single files a room may use from another, each for one reason.
EXCEPTIONS = {("window", "host/capture/Png.h")}  # the window's F12 saves its picture as a PNG
# SDL's and OpenGL's headers stay in the window's folder, but for its SDL-free face and stand-in.
SDL_FOLDER = "host/window/"
SDL_FREE = {"host/window/Window.h", "host/window/NoWindow.cpp"}


def MayIncludeSdl(path):
    return path.startswith(SDL_FOLDER) and path not in SDL_FREE
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE = (".cpp", ".h")


def Room(path):
    parts = path.split("/")
    if parts[0] != "host":
        return None
    return parts[1] if len(parts) > 2 else "program"


def Check(files):
    """files: {path: [(kind, name)]}, kind '"' or '<'. Returns the faults found."""
    faults = []
    ours = set(files)
    for path, includes in sorted(files.items()):
        top = path.split("/")[0]
        room = Room(path)
        if room and room != "program" and room not in ROOMS:
            faults.append(f"{path}: host/{room}/ is no room of host/")
        for kind, name in includes:
            if re.match(r"SDL2?(/|\.h$|_)", name) and not MayIncludeSdl(path):
                faults.append(f"{path}: includes SDL ({name}); only {SDL_FOLDER}'s SDL files may")
            if re.match(r"(GL|GLES\d*|EGL|KHR)/", name) and not MayIncludeSdl(path):
                faults.append(f"{path}: includes OpenGL ({name}); only {SDL_FOLDER}'s SDL files may")
            if kind != '"' or name not in ours:
                continue
            other = name.split("/")[0]
            if LAYERS.get(other, -1) > LAYERS.get(top, 99):
                faults.append(f"{path}: includes {name}, a layer above it")
            elif other == DEMO_TOP and top != DEMO_TOP and LAYERS.get(top) == LAYERS[DEMO_TOP]:
                faults.append(f"{path}: includes {name}, the top of the demo that calls it")
            if not room:
                continue
            to = Room(name)
            if to is None or to == room or name in VOCABULARY:
                continue
            if (room, name) in EXCEPTIONS or to in MAY_INCLUDE.get(room, set()):
                continue
            faults.append(f"{path}: the {room} room includes {name} of the {to} room")
        if path in VOCABULARY:
            for kind, name in includes:
                if kind == '"' and Room(name) and name not in VOCABULARY:
                    faults.append(f"{path}: a header of the run's vocabulary includes {name}")
    # Circles: a depth-first walk over the files that include one another.
    state = {}

    def Walk(path, trail):
        state[path] = 1
        for kind, name in files.get(path, []):
            if kind != '"' or name not in files or name == path:
                continue
            if state.get(name) == 1:
                faults.append("a circle of includes: " + " -> ".join(trail[trail.index(name):] + [name]))
            elif not state.get(name):
                Walk(name, trail + [name])
        state[path] = 2

    for path in sorted(files):
        if not state.get(path):
            Walk(path, [path])
    return faults


def Read(root):
    files = {}
    for top in LAYERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for n in names:
                if not n.endswith(SOURCE):
                    continue
                full = os.path.join(folder, n)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    files[path] = INCLUDE.findall(f.read())
    return files


def SelfTest():
    clean = {
        "pc/Machine.h": [],
        "state/Demo.h": [('"', "pc/Machine.h")],
        "control/MainSequence.h": [('"', "state/Demo.h"), ('"', "scenes/Scenes.h")],
        "scenes/Scenes.h": [('"', "state/Demo.h")],
        "host/ExitCodes.h": [],
        "host/kit/Fit.h": [('"', "host/ExitCodes.h")],
        "host/window/SdlWindow.cpp": [("<", "SDL.h"), ('"', "host/kit/Fit.h"), ('"', "host/capture/Png.h")],
        "host/window/GlLook.h": [("<", "SDL_opengl.h")],
        "host/window/Window.h": [],
        "host/capture/Png.h": [],
        "host/Main.cpp": [('"', "host/window/SdlWindow.cpp"), ('"', "state/Demo.h")],
    }
    assert Check(clean) == [], Check(clean)
    faulty = [
        ("pc/Machine.h", ('"', "state/Demo.h"), "a layer above"),
        ("host/kit/Fit.h", ('"', "host/capture/Png.h"), "the kit room includes"),
        ("host/capture/Png.h", ('"', "host/Main.cpp"), "the capture room includes"),
        ("host/Main.cpp", ("<", "SDL2/SDL.h"), "includes SDL"),
        ("host/window/Window.h", ("<", "SDL.h"), "includes SDL"),
        ("host/kit/Fit.h", ("<", "GLES3/gl3.h"), "includes OpenGL"),
        ("scenes/Scenes.h", ('"', "control/MainSequence.h"), "the top of the demo"),
        ("state/Demo.h", ('"', "state/Demo2.h"), "a circle"),
    ]
    for path, include, said in faulty:
        files = {k: list(v) for k, v in clean.items()}
        files["state/Demo2.h"] = [('"', "state/Demo.h")]
        files[path].append(include)
        found = Check(files)
        assert any(said in f for f in found), (path, include, found)
    assert any("no room" in f for f in Check({**clean, "host/misc/X.h": []}))


def main():
    args = [a for a in sys.argv[1:] if a != "--self-test"]
    if "--self-test" in sys.argv:
        SelfTest()
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = Check(Read(root))
    for f in faults:
        print("house: " + f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
