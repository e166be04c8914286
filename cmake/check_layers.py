#!/usr/bin/env python3
"""Checks that core/'s folders include one another in one direction only.

From the top: steps over desktop and browser (which do not include each
other), over engine, over script, over os, over the shared files at core/'s
top. core/win is the Windows half of the desktop and may include every
portable folder. Tests and fuzz targets may also include the stand-ins in
core/testing, which no library file includes.
"""
import os
import re
import sys

RANK = {'': 0, 'os': 1, 'script': 2, 'engine': 3, 'browser': 4, 'desktop': 4, 'steps': 5,
        'win': 6, 'testing': 7}
INCLUDE = re.compile(r'^\s*#\s*include\s+"core/(?:([a-z_]+)/)?[A-Za-z0-9_]+\.h"', re.M)


def folder_of(path):
    parts = path.split('/')
    return parts[1] if len(parts) > 2 else ''


def allowed(src, dst, is_test):
    if src == dst:
        return True
    if dst == 'testing':
        return is_test or src == 'testing'
    if src == 'testing':
        return True
    return RANK[dst] < RANK[src]


def main(root):
    bad = []
    for dirpath, _, files in os.walk(os.path.join(root, 'core')):
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, '/')
            src = folder_of(path)
            if src not in RANK:
                bad.append(f'{path}: core/{src} is not a known folder')
                continue
            is_test = name.endswith(('_test.cpp', '_fuzz.cpp'))
            with open(os.path.join(root, path), encoding='utf-8') as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                dst = m.group(1) or ''
                if dst not in RANK:
                    bad.append(f'{path}: includes from unknown folder core/{dst}')
                elif not allowed(src, dst, is_test):
                    bad.append(f'{path}: core/{src or "."} may not include {m.group(0).split()[-1]}')
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else '.'))
