#!/usr/bin/env python3
"""Moves the battle's files into their layer folders and rewrites every path
that names them (includes, CMake lists, scripts, docs) across the checkout.

    scripts/battle-move.py [--dry-run] [--readme]

Safe to run again: a file already in its folder is left alone, so after a
merge that brings files at their old places, a second run moves those and
rewrites the new references. A file left loose in battle/ that the table
below does not place is reported, and the run fails: give it a folder here.
The top README.md is rewritten only with --readme (its owner keeps it); else
the paths it names that moved are listed at the end. Nor is this script, whose table names the
old places.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# folder -> modules (a module is name.h and/or name.cpp), by source folder.
SOURCES = {
    # The battle's records and tables, used by every layer.
    'records': ('', 'gameid turn_key btConfig btText seeds decision_serial keyed_values reward_ids floor_state '
                    'distributer'),
    # The scene: system_t, the battle process that holds it, the turn-order
    # walk, the actors units show as.
    'scene': ('', 'system turn_walk lifecycle actor_setup'),
    # The floor: its tables and names, its entry, weather and milestones.
    'floor': ('', 'floor_select floor_entry floor_initialized floor_conditions floor_monsters camera_looks'),
    # The set-up of a floor: its units, items, placements and rewards.
    'setup': ('', 'populate placement player_entry player_switch initial_items creation amounts drops rewards '
                  'popups'),
    # Saved state: the battle's record and its restore.
    'saved': ('', 'restore state_record'),
    # The script side: the battle's ports of the script functions.
    'script': ('', 'script_port data_script_port'),
    # Making a battle and starting its main.
    'main': ('', 'set_up floor_load'),
}
# Files that change folder: (from folder, modules, to folder).
REFOLDERED = [
    ('logic', 'controllers', 'unit'),
    ('step', 'condition_timers', 'unit'),
    ('logic', 'steps', 'step'),
    ('step', 'state_orders condition_change hit_tests resolution_helpers view_refresh visibility position_snapshot '
             'timed_states deaths step_changes', 'logic'),
    ('step', 'unit_step step_start turn_end npc_phase dormant spawning unit_order step_callbacks object_callbacks '
             'pickups summon', 'turn'),
    ('logic', 'npc_dispatch', 'ai'),
]
SINGLE = {
    # The ports' default bodies reach the real step, AI and driver code.
    'battle/ports/ports.cpp': 'battle/main/ports.cpp',
}
# Tests follow the code they test: tests/battle/<from> name -> folder.
TESTS = {
    '': {
        'act': 'act_records_test records_test',
        'records': 'battle_helpers_test btconfig_test bttext_test decision_serial_test',
        'scene': 'latest_result_test lifecycle_test system_core_test system_data_test',
        'unit': 'hug_test lower_queries_test lower_test type_word_test unit_base_test unit_kinds_test '
                'unit_passives_test unit_rules_test',
        'floor': 'camera_looks_test floor_initialized_test floor_select_test',
        'setup': 'amounts_test entry_test entry_units_test placement_test populate_test popups_test',
        'saved': 'state_record_test',
        'script': 'data_script_port_test',
        'main': 'set_up_test',
        'ports': 'ports_test',
    },
    'step': {
        'unit': 'condition_timers_test',
        'logic': 'hit_tests_test resolution_helpers_test state_orders_test timed_states_test view_test '
                 'step_tally_test',
        'turn': 'callbacks_test dormant_test pickups_test step_start_test turn_end_test unit_order_test '
                'unit_step_test',
    },
    'logic': {
        'step': 'steps_test',
        'ai': 'npc_dispatch_test',
    },
}
# Loose files that stay in battle/ and tests/battle/.
STAY = {'battle/README.md'}
TEXT_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.cmake', '.txt', '.sh', '.py', '.md', '.yml', '.yaml', '.json')


def git(*args, capture=True):
    return subprocess.run(['git', '-C', ROOT, *args], check=True, text=True,
                          stdout=subprocess.PIPE if capture else None).stdout


def moves():
    table = {}
    for folder, (src, names) in SOURCES.items():
        for name in names.split():
            for ext in ('.h', '.cpp'):
                table[f'battle/{src}{name}{ext}'] = f'battle/{folder}/{name}{ext}'
    for src, names, folder in REFOLDERED:
        for name in names.split():
            for ext in ('.h', '.cpp'):
                table[f'battle/{src}/{name}{ext}'] = f'battle/{folder}/{name}{ext}'
    table.update(SINGLE)
    for src, groups in TESTS.items():
        base = 'tests/battle/' + (src + '/' if src else '')
        for folder, names in groups.items():
            for name in names.split():
                table[f'{base}{name}.cpp'] = f'tests/battle/{folder}/{name}.cpp'
    return table


def main():
    dry = '--dry-run' in sys.argv
    tracked = set(git('ls-files').split('\n')) - {''}
    table = moves()
    done = []
    for old, new in sorted(table.items()):
        if old not in tracked:
            continue
        if new in tracked or os.path.exists(os.path.join(ROOT, new)):
            sys.exit(f'battle-move: both {old} and {new} exist; merge them by hand first')
        done.append((old, new))
        if not dry:
            os.makedirs(os.path.dirname(os.path.join(ROOT, new)), exist_ok=True)
            git('mv', old, new)
    loose = sorted(p for p in tracked
                   if re.fullmatch(r'battle/[^/]+', p) and p not in STAY and p not in table)
    # Rewrite every reference to a moved path (all of them, not only this
    # run's: a file merged in later may still name an old place).
    pairs = sorted(table.items(), key=lambda kv: -len(kv[0]))
    pattern = re.compile(r'(?<![\w.\-/])(?:\$\{[A-Z_]+\}/|\.\./|\./)?(' +
                         '|'.join(re.escape(old) for old, _ in pairs) + r')(?![\w.\-])')
    # A path inside tests/ may also be written relative to tests/ itself
    # ("battle/foo_test.cpp" in tests/CMakeLists.txt): those keys are listed
    # with their tests/ prefix, so only full paths are rewritten here.
    new_of = dict(table)
    tracked_now = set(git('ls-files').split('\n')) - {''} if not dry else tracked
    changed = []
    for path in sorted(tracked_now):
        if path == 'scripts/battle-move.py' or path == 'README.md' and '--readme' not in sys.argv or not path.endswith(TEXT_SUFFIXES) and os.path.basename(path) != 'CMakeLists.txt':
            continue
        full = os.path.join(ROOT, path)
        if not os.path.isfile(full):
            continue
        with open(full, encoding='utf-8', errors='surrogateescape') as f:
            text = f.read()

        def swap(m):
            whole = m.group(0)
            return whole[:m.start(1) - m.start(0)] + new_of[m.group(1)]

        # The tests/ keys must not match inside a longer path, the battle/
        # keys not inside tests/battle/...: the look-behind above refuses a
        # preceding "/", and ${VAR}/ or ./ prefixes are allowed explicitly.
        out = pattern.sub(swap, text)
        if out != text:
            changed.append(path)
            if not dry:
                with open(full, 'w', encoding='utf-8', errors='surrogateescape') as f:
                    f.write(out)
    print(f'battle-move: {len(done)} files moved, {len(changed)} files rewritten' + (' (dry run)' if dry else ''))
    for old, new in done:
        print(f'  {old} -> {new}')
    with open(os.path.join(ROOT, 'README.md'), encoding='utf-8') as f:
        readme = f.read()
    stale = [old for old, _ in pairs if re.search(r'(?<![\w.\-/])' + re.escape(old) + r'(?![\w.\-])', readme)]
    if stale and '--readme' not in sys.argv:
        print('battle-move: README.md names moved paths (left for its owner): ' + ', '.join(stale))
    if loose:
        sys.exit('battle-move: files loose in battle/ that no folder takes: ' + ', '.join(loose))


if __name__ == '__main__':
    main()
