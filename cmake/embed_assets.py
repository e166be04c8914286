#!/usr/bin/env python3
"""Writes the files of a built web interface folder as a C++ table of
Asset records (path, Content-Type, bytes) for the editor."""
import os
import sys

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
    ".ttf": "font/ttf",
    ".txt": "text/plain; charset=utf-8",
    ".map": "application/json",
}


def main():
    dist, out = sys.argv[1], sys.argv[2]
    files = []
    for root, _, names in os.walk(dist):
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = "/" + os.path.relpath(full, dist).replace(os.sep, "/")
            ext = os.path.splitext(name)[1].lower()
            files.append((rel, TYPES.get(ext, "application/octet-stream"), full))
    files.sort()
    if not any(f[0] == "/index.html" for f in files):
        sys.exit("embed_assets: no index.html in " + dist)
    lines = ["// Generated from " + dist + ".", '#include "editor/assets.h"', "",
             "namespace kolvane::editor {", "namespace {"]
    # The bytes as string literals: the compiler reads a literal many times
    # faster than a list of as many numbers (a list of the interface's 1 MB
    # took it 11 s). Every byte that is not plain text is a three-digit octal
    # escape, which no following digit can lengthen.
    plain = {b: chr(b) for b in range(0x20, 0x7f) if chr(b) not in '"\\?'}
    for i, (_, _, full) in enumerate(files):
        data = open(full, "rb").read()
        lines.append("const char kFile%d[] =" % i)
        for j in range(0, len(data), 64):
            lines.append('  "' + "".join(plain.get(b) or "\\%03o" % b for b in data[j:j + 64]) + '"')
        lines.append('  "";')
    lines.append("const Asset kAssets[] = {")
    for i, (rel, ctype, full) in enumerate(files):
        size = os.path.getsize(full)
        lines.append('  {"%s", "%s", {kFile%d, %d}},' % (rel, ctype, i, size))
    lines += ["};", "}  // namespace", "",
              "std::span<const Asset> packed_ui_assets() { return kAssets; }", "",
              "}  // namespace kolvane::editor", ""]
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, out)


main()
