#!/usr/bin/env python3
"""The battle's layers: prints the table of includes between its folders and
checks that no file includes a layer above its own.

    scripts/battle-layers.py [--root DIR] [--table] [--planned]

The order is the one declared in battle/README.md, in its ```layers block:
one layer a line, the highest first; folders on one line share a layer and
may include each other. A file of battle/ includes only headers of its own
layer and of lower ones, apart from the exceptions below. Files loose in
battle/ (other than README.md) and folders the block does not name fail the
check too. --table prints the counts of `#include "battle/..."` lines, row
includes column, lowest layer first: everything above the diagonal is an
upward include. --planned counts the files at the places scripts/battle-move.py
gives them (before the move has run). Exit status 1 when the check fails.
"""
import argparse
import collections
import importlib.util
import os
import re
import sys

# Upward includes kept on purpose: (file, included header, reason).
EXCEPTIONS = [
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"(battle/[^"]+)"')
ROOT_NAME = '(root)'


def declared_layers(root):
    """The layers of battle/README.md's ```layers block, lowest first."""
    path = os.path.join(root, 'battle', 'README.md')
    try:
        with open(path, encoding='utf-8') as f:
            text = f.read()
    except OSError as e:
        sys.exit(f'battle-layers: cannot read {path}: {e}')
    m = re.search(r'^```layers\n(.*?)^```', text, re.S | re.M)
    if not m:
        sys.exit(f'battle-layers: {path} has no ```layers block')
    layers = []
    for line in m.group(1).splitlines():
        line = line.split('#', 1)[0]
        names = [w for w in re.split(r'[\s,]+', line) if re.fullmatch(r'[a-z_]+', w)]
        if names:
            layers.append(names)
    layers.reverse()
    return layers


def planned_places(root):
    spec = importlib.util.spec_from_file_location('battle_move', os.path.join(root, 'scripts', 'battle-move.py'))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.moves()


def battle_files(root):
    out = {}
    base = os.path.join(root, 'battle')
    for folder, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith(('.h', '.hpp', '.cpp', '.c')):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
                with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                    out[path] = [(n, m.group(1)) for n, line in enumerate(f, 1) if (m := INCLUDE.match(line))]
    return out


def folder_of(path):
    parts = path.split('/')
    return ROOT_NAME if len(parts) == 2 else parts[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--table', action='store_true')
    parser.add_argument('--planned', action='store_true')
    args = parser.parse_args()
    root = args.root
    layers = declared_layers(root)
    rank = {}
    for i, names in enumerate(layers):
        for name in names:
            if name in rank:
                sys.exit(f'battle-layers: battle/README.md names {name} twice')
            rank[name] = i
    place = planned_places(root) if args.planned else {}
    files = battle_files(root)

    def where(path):
        return place.get(path, path)

    errors = []
    counts = collections.Counter()
    seen_exceptions = set()
    exceptions = {(f, h): reason for f, h, reason in EXCEPTIONS}
    for path, includes in sorted(files.items()):
        here = folder_of(where(path))
        if here == ROOT_NAME:
            errors.append(f'{where(path)}: loose in battle/; give it a folder')
            continue
        if here not in rank:
            errors.append(f'{where(path)}: folder {here}/ is in no layer of battle/README.md')
            continue
        for line, header in includes:
            there = folder_of(where(header))
            if there != here:
                counts[here, there] += 1
            if there not in rank or rank[there] <= rank[here]:
                continue
            key = (where(path), where(header))
            if key in exceptions:
                seen_exceptions.add(key)
                continue
            errors.append(f'{where(path)}:{line}: {here}/ includes {where(header)} from the layer of {there}/ above it')
    for key in exceptions:
        if key not in seen_exceptions:
            errors.append(f'{key[0]}: listed exception "{key[1]}" is no longer included; drop it from the list')
    if args.table:
        order = [name for names in layers for name in names]
        extra = sorted({f for pair in counts for f in pair} - set(order))
        order += extra
        width = max(len(n) for n in order + ['from \\ to']) + 1
        print('Includes between the battle\'s folders (row includes column), lowest layer first:')
        print('from \\ to'.ljust(width) + ''.join(n[:7].rjust(8) for n in order))
        for a in order:
            print(a.ljust(width) + ''.join(('-' if a == b else str(counts[a, b])).rjust(8) for b in order))
        up = sum(v for (a, b), v in counts.items() if a in rank and b in rank and rank[b] > rank[a])
        print(f'upward includes: {up} ({len(seen_exceptions)} listed as exceptions)')
    if errors:
        print('battle layering violations:', file=sys.stderr)
        for e in errors:
            print('  ' + e, file=sys.stderr)
        return 1
    print('battle layering: ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
