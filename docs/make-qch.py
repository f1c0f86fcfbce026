#!/usr/bin/env python3
"""Makes the Qt help file from the help project that Doxygen writes, and checks it.

  make-qch.py QHELPGENERATOR HTML_DIR QCH_FILE

Doxygen names each keyword of the help project by its qualified name followed by its HTML
anchor ("ORN::Common::ItemModels::FlatProxyModel_", "...::FlatProxyModel::expand_a1b2..."),
while Qt Creator looks a class or member up by its qualified name alone when F1 is pressed on
it. This gives every keyword that name, runs qhelpgenerator, and checks in the help file (an
SQLite database) that the classes and their members are found by those names.
"""

import re
import sqlite3
import subprocess
import sys


def main(qhelpgenerator, html, qch):
    project = f'{html}/index.qhp'
    text = open(project, encoding='utf-8').read()
    text, count = re.subn(r'(<keyword [^>]*\bid=")([^"]*?)_(?:a[0-9a-f]+)?"', r'\1\2"', text)
    if count == 0:
        print(f'{project}: no keywords', file=sys.stderr)
        return 1
    fixed = f'{html}/ornCommon.qhp'
    open(fixed, 'w', encoding='utf-8').write(text)
    done = subprocess.run([qhelpgenerator, fixed, '-o', qch], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        print(done.stdout.decode(errors='replace'), file=sys.stderr)
        return 1

    identifiers = {row[0] for row in sqlite3.connect(qch).execute(
        'SELECT Identifier FROM IndexTable')}
    wanted = re.findall(r'<keyword [^>]*\bid="([^"]*)"', text)
    missing = sorted(set(wanted) - identifiers)
    for name in ('ORN::Common::ItemModels::FlatProxyModel',
                 'ORN::Common::ItemModels::FlatProxyModel::expand',
                 'ORN::Common::IO::IWriter::write'):
        if name not in identifiers:
            missing.append(name)
    if missing:
        print(f'{qch}: not found by name: {", ".join(missing[:20])}', file=sys.stderr)
        return 1
    print(f'{qch}: {len(identifiers)} classes and members, found by their qualified names')
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:]))
