#!/usr/bin/env python3
"""Runs the battle's layer check (scripts/battle-layers.py) over scratch trees
that it must refuse or accept, so that a check letting everything through
fails here.

    battle_layers_test.py --root <checkout> --work <scratch folder>

1. A copy of the checkout's battle/ with one include of the highest layer
   added to a file of battle/unit/: the check reports that include, and
   only it, beyond what it says of the copy as it is.
2. Small trees under the checkout's declared order (its battle/README.md):
   each refused case names its file; the accepted tree passes.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys


def run_check(root, tree):
    result = subprocess.run([sys.executable, os.path.join(root, 'scripts', 'battle-layers.py'), '--root', tree],
                            text=True, capture_output=True)
    lines = [l.strip() for l in result.stderr.splitlines() if l.startswith('  ')]
    return result.returncode, lines, result.stdout + result.stderr


def layers_of(root):
    with open(os.path.join(root, 'battle', 'README.md'), encoding='utf-8') as f:
        text = f.read()
    block = re.search(r'^```layers\n(.*?)^```', text, re.S | re.M).group(1)
    rows = [[w for w in re.split(r'[\s,]+', l.split('#', 1)[0]) if w] for l in block.splitlines()]
    return [r for r in rows if r], text


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--work', required=True)
    args = parser.parse_args()
    root, work = args.root, args.work
    failures = []
    shutil.rmtree(work, ignore_errors=True)
    layers, readme = layers_of(root)
    top, bottom = layers[0][0], layers[-1][0]
    if 'unit' not in {f for row in layers for f in row}:
        sys.exit('battle_layers_test: the declared order has no unit/ layer')

    # 1. The copy with one upward include in battle/unit/.
    copy = os.path.join(work, 'copy')
    shutil.copytree(os.path.join(root, 'battle'), os.path.join(copy, 'battle'))
    _, before, _ = run_check(root, copy)
    target = sorted(f for f in os.listdir(os.path.join(copy, 'battle', 'unit')) if f.endswith('.cpp'))[0]
    # The first header of the highest folder that has one.
    upper, header = next((folder, sorted(names)[0]) for row in layers for folder in row
                         if os.path.isdir(os.path.join(copy, 'battle', folder))
                         for names in [[f for f in os.listdir(os.path.join(copy, 'battle', folder)) if f.endswith('.h')]]
                         if names)
    with open(os.path.join(copy, 'battle', 'unit', target), 'a', encoding='utf-8') as f:
        f.write(f'#include "battle/{upper}/{header}"\n')
    rc, after, report = run_check(root, copy)
    added = [l for l in after if l not in before]
    if rc == 0:
        failures.append('the copy with an upward include in battle/unit/ passed')
    if len(added) != 1 or f'battle/unit/{target}:' not in added[0] or f'battle/{upper}/{header}' not in added[0]:
        failures.append(f'the copy: expected one new report naming battle/unit/{target} and battle/{upper}/{header}, '
                        f'got {added}\n{report}')

    # 2. Small trees: (expect, file, text, words the report must hold).
    cases = [
        ('refuse', f'battle/{bottom}/bad.cpp', f'#include "battle/{top}/top.h"\n', f'{bottom}/ includes battle/{top}/top.h'),
        ('refuse', 'battle/unit/bad.h', f'#include "battle/{top}/top.h"\n', f'unit/ includes battle/{top}/top.h'),
        ('refuse', 'battle/loose.cpp', '// scratch\n', 'loose in battle/'),
        ('refuse', 'battle/nowhere/thing.h', '// scratch\n', 'folder nowhere/ is in no layer'),
        ('accept', f'battle/{top}/ok.cpp', f'#include "battle/{bottom}/low.h"\n#include "battle/unit/u.h"\n', ''),
        ('accept', f'battle/{bottom}/ok.cpp', f'#include "battle/{bottom}/low.h"\n#include "vlib/rng.h"\n', ''),
    ]
    # Folders sharing a layer may include each other.
    shared = next((row for row in layers if len(row) > 1), None)
    if shared:
        cases.append(('accept', f'battle/{shared[0]}/ok.cpp', f'#include "battle/{shared[1]}/peer.h"\n', ''))
        cases.append(('accept', f'battle/{shared[1]}/ok.cpp', f'#include "battle/{shared[0]}/peer.h"\n', ''))
    for expect in ('refuse', 'accept'):
        tree = os.path.join(work, expect)
        write(os.path.join(tree, 'battle', 'README.md'), readme)
        for rel in (f'battle/{top}/top.h', f'battle/{bottom}/low.h', 'battle/unit/u.h'):
            write(os.path.join(tree, rel), '#pragma once\n')
        if shared:
            for folder in shared[:2]:
                write(os.path.join(tree, 'battle', folder, 'peer.h'), '#pragma once\n')
        for kind, rel, text, _ in cases:
            if kind == expect:
                write(os.path.join(tree, rel), text)
        rc, lines, report = run_check(root, tree)
        if expect == 'accept':
            if rc != 0:
                failures.append(f'the tree of sound includes was refused:\n{report}')
            continue
        if rc == 0:
            failures.append('the tree of bad includes passed the check')
        for kind, rel, text, words in cases:
            if kind == 'refuse' and not any(l.startswith(rel) and words in l for l in lines):
                failures.append(f'{rel}: no "{words}" in the report\n{report}')
    if failures:
        print('The battle layer check is wrong:\n' + '\n'.join(failures), file=sys.stderr)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(f'battle layer check: {len(cases) + 1} cases as expected')
    return 0


if __name__ == '__main__':
    sys.exit(main())
