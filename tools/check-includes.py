#!/usr/bin/env python3
"""Checks that the project's includes name their layer and point downwards.

Every include of a project header is written from the repository root
("core/plane.h", "ops/pixels/Frame.h") and names a file that exists.  A
layer includes only itself and the layers below it:

    core                        nothing else, no Qt
    stars, fitsimage, display   core, no Qt
    night                       fitsimage, stars, core, no Qt
    ops/pixels                  core, no Qt
    forms                       core
    ops (the dialogs)           forms, ops/pixels, core
    shell                       ops, ops/pixels, forms, fitsimage, stars, display, night, core
    bench                       shell and what shell may include
    app                         bench and what bench may include

tests/ and tools/ may include any layer; no layer includes them.
Usage: tools/check-includes.py [ROOT]   (exit status 1 on any fault)
"""
import os
import re
import subprocess
import sys

QT_FREE = {"core", "stars", "fitsimage", "display", "night", "ops/pixels"}
BELOW = {
    "core": set(),
    "stars": {"core"},
    "fitsimage": {"core"},
    "display": {"core"},
    "night": {"fitsimage", "stars", "core"},
    "ops/pixels": {"core"},
    "forms": {"core"},
    "ops": {"forms", "ops/pixels", "core"},
    "shell": {"ops", "ops/pixels", "forms", "fitsimage", "stars", "display", "night", "core"},
}
BELOW["bench"] = {"shell"} | BELOW["shell"]
BELOW["app"] = {"bench"} | BELOW["bench"]
ANYTHING = {"tests", "tools"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(path):
    """The layer a repository path belongs to, or None outside the layers."""
    parts = path.split("/")
    if parts[0] == "ops" and len(parts) > 2 and parts[1] == "pixels":
        return "ops/pixels"
    if parts[0] in BELOW or parts[0] in ANYTHING:
        return parts[0]
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    files = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                           check=True, capture_output=True, text=True).stdout.split()
    sources = [f for f in files if f.endswith((".cpp", ".h")) and os.path.exists(os.path.join(root, f))]
    faults = []
    for path in sources:
        layer = layer_of(path)
        if layer is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, name = match.groups()
                where = f"{path}:{number}"
                if kind == "<":
                    if layer in QT_FREE and (name.startswith("Q") or name.startswith("qt")):
                        faults.append(f"{where}: {layer} knows no Qt, but includes <{name}>")
                    continue
                if not os.path.isfile(os.path.join(root, name)):
                    faults.append(f'{where}: "{name}" does not name a file from the repository root')
                    continue
                target = layer_of(name)
                if layer in ANYTHING or target == layer:
                    continue
                if target in ANYTHING:
                    faults.append(f'{where}: {layer} includes "{name}" from {target}/')
                elif target not in BELOW[layer]:
                    faults.append(f'{where}: {layer} includes "{name}", which is not below it')
    for fault in faults:
        print(fault)
    print(f"includes: {len(sources)} files read, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
