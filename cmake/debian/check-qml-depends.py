#!/usr/bin/env python3
"""Checks that each packaged QML module depends on the Debian packages of every QML module it
loads, as a fresh Debian installation would need them.

  check-qml-depends.py DEB...

For each QML module in the packages (a qmldir below .../qt5/qml or .../qt6/qml), the modules it
names (`import` and `depends` lines of its qmldir, `import` statements of its QML files) and the
modules those name in turn, through the installed qmldir files of that Qt, are each found in the
Debian package that installs their qmldir (dpkg -S); that package must be among the module
package's dependencies, directly or through the dependencies of installed packages. Debian's Qt 6
QML packages do not always depend on the modules they import (QtQuick on QtQml.WorkerScript, the
Controls on the Templates), so a module's package must name them itself.
Prints what is missing and exits with 1 if anything is.
"""

import os
import re
import subprocess
import sys
import tempfile

IMPORT = re.compile(r'^\s*import\s+([A-Za-z_][A-Za-z0-9_.]*)(\s|;|$)', re.M)
QMLDIR_LINK = re.compile(r'^(?:import|depends)\s+([A-Za-z_][A-Za-z0-9_.]*)', re.M)


# Built into the QML engine: loaded without its qmldir, though what it imports is loaded.
BUILTIN = {'QtQml'}


def find_qmldir(qml, name):
    """The qmldir of module NAME below QML, as the engine finds it (Qt 5 puts the major version
    on one part of the path: QtQuick.2, QtQuick/Controls.2)."""
    parts = name.split('.')
    candidates = [parts]
    for i in reversed(range(len(parts))):
        candidates.append(parts[:i] + [parts[i] + '.2'] + parts[i + 1:])
    for candidate in candidates:
        path = os.path.join(qml, *candidate, 'qmldir')
        if os.path.exists(path):
            return path
    return None


def deb_field(deb, field):
    return subprocess.run(['dpkg-deb', '--field', deb, field], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def package_names(depends):
    """The package names of a Depends field, every alternative included."""
    names = set()
    for part in re.split(r'[,|]', depends):
        part = part.strip()
        if part:
            names.add(re.split(r'[\s(:]', part)[0])
    return names


def installed_depends(package, cache):
    if package not in cache:
        done = subprocess.run(['dpkg-query', '-W', '-f=${Depends},${Pre-Depends}', package],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cache[package] = package_names(done.stdout) if done.returncode == 0 else set()
    return cache[package]


def closure(direct, own, cache):
    seen, todo = set(), list(direct)
    while todo:
        package = todo.pop()
        if package in seen:
            continue
        seen.add(package)
        todo.extend(own.get(package, installed_depends(package, cache)))
    return seen


def owner(path):
    done = subprocess.run(['dpkg', '-S', path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True)
    if done.returncode != 0:
        return None
    return done.stdout.split(':')[0].split(',')[0].strip()


def main(debs):
    own = {deb_field(deb, 'Package'): package_names(deb_field(deb, 'Depends')) for deb in debs}
    cache, failures = {}, []
    with tempfile.TemporaryDirectory() as root:
        for deb in debs:
            package = deb_field(deb, 'Package')
            unpacked = os.path.join(root, package)
            subprocess.run(['dpkg-deb', '-x', deb, unpacked], check=True)
            for base, _dirs, files in os.walk(unpacked):
                if 'qmldir' not in files:
                    continue
                qml_root = re.search(r'/usr/lib/[^/]+/qt[56]/qml', base[len(unpacked):])
                if not qml_root:
                    continue
                system_qml = qml_root.group(0)
                names = set()
                for file in files:
                    if file == 'qmldir' or file.endswith('.qml'):
                        text = open(os.path.join(base, file), encoding='utf-8').read()
                        pattern = QMLDIR_LINK if file == 'qmldir' else IMPORT
                        names.update(m.group(1) for m in pattern.finditer(text))
                needed, seen = set(), set()
                while names:
                    name = names.pop()
                    if name in seen or name.startswith('ornCommon.'):
                        continue
                    seen.add(name)
                    qmldir = find_qmldir(system_qml, name)
                    if qmldir is None:
                        if name not in BUILTIN:
                            failures.append(f'{package}: the QML module {name} is not '
                                            f'installed here')
                        continue
                    text = open(qmldir, encoding='utf-8').read()
                    names.update(m.group(1) for m in QMLDIR_LINK.finditer(text))
                    provider = owner(qmldir)
                    if provider and name not in BUILTIN:
                        needed.add((name, provider))
                reachable = closure(own[package], own, cache)
                for name, provider in sorted(needed):
                    if provider not in reachable:
                        failures.append(f'{package}: loads the QML module {name} but does not '
                                        f'depend on {provider}, which installs it')
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f'{len(own)} packages: each QML module depends on the packages of what it loads')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
