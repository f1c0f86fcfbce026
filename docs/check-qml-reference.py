#!/usr/bin/env python3
"""Checks that the QML type reference names everything the QML modules offer.

  check-qml-reference.py REFERENCE QML_DIR...

Reads the plugins.qmltypes of every module below each QML_DIR (the build tree's QML import
directories), and for each type that a module exports, every property, method and signal that
tooling offers for the exported versions (a member of a later revision is not offered) must be
named in REFERENCE, in backticks (`expand`, `expand(int row)`). Prints each one that is not as
REFERENCE: type (module): kind name, and exits with 1 if there is any.
"""

import glob
import os
import re
import sys


def blocks(text, kind):
    """(body) of each `kind { ... }` block at any depth, braces balanced."""
    for match in re.finditer(r'\b' + kind + r'\s*\{', text):
        depth, at = 1, match.end()
        while depth and at < len(text):
            depth += {'{': 1, '}': -1}.get(text[at], 0)
            at += 1
        yield text[match.end():at - 1]


def field(body, name):
    found = re.search(r'\b' + name + r':\s*("([^"]*)"|\[([^\]]*)\]|(\d+))', body)
    if not found:
        return None
    return found.group(2) if found.group(2) is not None else (
        found.group(3) if found.group(3) is not None else found.group(4))


def main(reference, *qml_dirs):
    text = open(reference, encoding='utf-8').read()
    named = set(re.findall(r'`([A-Za-z_][A-Za-z0-9_]*)', text))
    problems, checked = [], 0
    for qml_dir in qml_dirs:
        for qmltypes in sorted(glob.glob(os.path.join(qml_dir, '**', 'plugins.qmltypes'),
                                         recursive=True)):
            module_text = open(qmltypes, encoding='utf-8').read()
            for component in blocks(module_text, 'Component'):
                exports = field(component, 'exports')
                if not exports:
                    continue
                module = re.findall(r'"([^"/]+)/([^" ]+) [0-9.]+"', exports)
                revisions = [int(r) for r in re.findall(r'\d+',
                                                        field(component, 'exportMetaObjectRevisions') or '0')]
                # Only the component's own members: nested blocks are parameters.
                for kind in ('Property', 'Method', 'Signal'):
                    for member in blocks(component, kind):
                        name = field(member, 'name')
                        revision = int(field(member, 'revision') or 0)
                        if revision > max(revisions):
                            continue  # not offered for the exported versions
                        checked += 1
                        if name not in named:
                            uri, type_name = module[0] if module else ('?', '?')
                            problems.append(f'{reference}: {type_name} ({uri}): {kind.lower()} '
                                            f'{name} is not described')
    for problem in sorted(set(problems)):
        print(problem)
    if checked == 0:
        print(f'no QML module type information below {", ".join(qml_dirs)}')
        return 1
    if problems:
        return 1
    print(f'{reference}: names all {checked} members that the QML modules offer')
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
