#!/usr/bin/env python3
"""Checks README.md against the checkout and a real run, as `./run test` does at its end.

  check-readme.py [--demo PROGRAM] [README...]

- Every output excerpt (a ```text block) follows a line `<!-- output of: COMMAND -->` and is
  what COMMAND prints today. `./run demo ARGS` is run as PROGRAM ARGS (the program that command
  builds and runs); any other command runs in the checkout. A line `...` of its own stands for
  any number of lines, `...` inside a line for any text; without a leading or trailing `...` line
  the excerpt starts at the first line of the output or ends at its last. The system's
  temporary directory (a fresh one for each run) reads as /tmp.
- Every `./run COMMAND` names a command of ./run, every `./run bench NAME` a benchmark in
  bench/; every `--preset NAME` a preset of CMakePresets.json; every path in backticks or in a
  link below a directory of the checkout (or below build/, once ./run test has built it, logs
  aside) exists; every ORNCOMMON_ option appears in the build files; every <ornCommon/...>
  header is in the packaged headers; every Debian package of this project that the README
  names is built in build/packages, and every one built is named; every Debian package named
  as "Debian: `NAME`" (the two words may wrap) is in ./run's lists.
Prints each failure as README.md:LINE: what is wrong, and exits with 1 if there is any.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOP_DIRS = ('src/', 'tests/', 'bench/', 'examples/', 'docs/', 'cmake/', '.ci/', 'build/')
OWN_PACKAGE = re.compile(r'^(liborncommon-[a-z0-9.+-]+|qml6?-module-orncommon-[a-z0-9-]+)$')

failures = []


def fail(where, message):
    failures.append(f'{where}: {message}')


def run_commands():
    text = open(os.path.join(ROOT, 'run'), encoding='utf-8').read()
    body = text[text.index('case "${1:-help}" in'):]
    return set(re.findall(r'^([a-z][a-z-]*)\)$', body, re.M))


def presets():
    data = json.load(open(os.path.join(ROOT, 'CMakePresets.json'), encoding='utf-8'))
    names = set()
    for kind in ('configurePresets', 'buildPresets', 'testPresets', 'packagePresets',
                 'workflowPresets'):
        names.update(p['name'] for p in data.get(kind, []))
    return names


def build_files_text():
    text = []
    for pattern in ('CMakeLists.txt', '**/CMakeLists.txt', 'cmake/**/*', 'CMakePresets.json',
                    'run'):
        for name in glob.glob(os.path.join(ROOT, pattern), recursive=True):
            if os.path.isfile(name) and '/build/' not in name[len(ROOT):]:
                text.append(open(name, encoding='utf-8', errors='replace').read())
    return '\n'.join(text)


def debian_lists():
    text = open(os.path.join(ROOT, 'run'), encoding='utf-8').read()
    names = set()
    for block in re.findall(r'^[a-z_]+packages=\((.*?)^\)', text, re.M | re.S):
        for line in block.splitlines():
            line = line.split('#')[0].strip()
            if line:
                names.add(line)
    # Named in an ensure_packages call of its own.
    names.update(re.findall(r'ensure_packages "[^"]*" [^\n]*\\\n\s+([a-z0-9.+-]+)', text))
    return names


def excerpt_matches(excerpt, output):
    """Whether the excerpt lines match the output lines (see the module's description)."""
    segments, current = [], []
    open_start = bool(excerpt) and excerpt[0] == '...'
    open_end = bool(excerpt) and excerpt[-1] == '...'
    for line in excerpt:
        if line == '...':
            if current:
                segments.append(current)
            current = []
        else:
            current.append(line)
    if current:
        segments.append(current)

    def line_matches(pattern, line):
        parts = [re.escape(p) for p in pattern.split('...')]
        return re.fullmatch('.*'.join(parts), line) is not None

    def segment_at(segment, at):
        return at + len(segment) <= len(output) and all(
            line_matches(p, output[at + i]) for i, p in enumerate(segment))

    at = 0
    for index, segment in enumerate(segments):
        first, last = index == 0, index == len(segments) - 1
        if first and not open_start:
            if not segment_at(segment, 0):
                return False, 0, segment[0]
            at = len(segment)
        else:
            found = None
            candidates = range(at, len(output) - len(segment) + 1)
            if last and not open_end:
                candidates = [len(output) - len(segment)] if len(output) - len(segment) >= at else []
            for start in candidates:
                if segment_at(segment, start):
                    found = start
                    break
            if found is None:
                return False, at, segment[0]
            at = found + len(segment)
        if last and not open_end and at != len(output):
            return False, at, segment[0]
    return True, at, None


def run_for_excerpt(command, demo):
    scratch = tempfile.mkdtemp(prefix='readme-check-')
    try:
        env = dict(os.environ, TMPDIR=scratch, QT_QPA_PLATFORM='offscreen')
        if command == './run demo' or command.startswith('./run demo '):
            if not demo:
                return None, 'no --demo program given for ./run demo'
            args = [demo] + command.split()[2:]
        else:
            args = ['bash', '-c', command]
        done = subprocess.run(args, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=600)
        text = done.stdout.decode('utf-8', errors='replace').replace(scratch, '/tmp')
        if done.returncode != 0:
            return None, f'`{command}` exited with {done.returncode}:\n{text}'
        return [line.rstrip() for line in text.splitlines()], None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def check_excerpts(name, lines, demo):
    command = None
    i = 0
    while i < len(lines):
        marker = re.fullmatch(r'<!-- output of: (.+?) -->', lines[i].strip())
        if marker:
            command = marker.group(1)
        if lines[i].startswith('```text'):
            start = i + 1
            end = start
            while end < len(lines) and not lines[end].startswith('```'):
                end += 1
            where = f'{name}:{start}'
            if not command:
                fail(where, 'an output excerpt without "<!-- output of: COMMAND -->" above it')
            else:
                output, error = run_for_excerpt(command, demo)
                if error:
                    fail(where, error)
                else:
                    excerpt = [line.rstrip() for line in lines[start:end]]
                    ok, at, missing = excerpt_matches(excerpt, output)
                    if not ok:
                        shown = '\n'.join('    ' + line for line in output[at:at + 15])
                        fail(where, f'the excerpt is not what `{command}` prints: the lines from '
                                    f'"{missing}" on do not follow line {at} of its output, '
                                    f'which goes on:\n{shown}')
            command = None
            i = end
        i += 1


def check_names(name, lines, commands, preset_names, build_text, debian, packaged_headers):
    text = '\n'.join(lines)
    built = {os.path.basename(p).split('_')[0]
             for p in glob.glob(os.path.join(ROOT, 'build/packages/*.deb'))}
    named_packages = set()
    for number, line in enumerate(lines, 1):
        where = f'{name}:{number}'
        for command in re.findall(r'\./run ([a-z][a-z-]*)', line):
            if command not in commands:
                fail(where, f'./run has no command "{command}"')
        for benchmark in re.findall(r'\./run bench ([A-Za-z][A-Za-z0-9_-]*)', line):
            if not os.path.exists(os.path.join(ROOT, 'bench', f'bench_{benchmark}.cpp')):
                fail(where, f'there is no benchmark "{benchmark}" (bench/bench_{benchmark}.cpp)')
        for preset in re.findall(r'--preset[ =]([A-Za-z0-9_-]+)', line):
            if preset not in preset_names:
                fail(where, f'CMakePresets.json has no preset "{preset}"')
        for option in re.findall(r'\b(ORNCOMMON_[A-Z0-9_]+)\b', line):
            if not re.search(r'\b' + option + r'\b', build_text):
                fail(where, f'no build file mentions {option}')
        tokens = re.findall(r'`([^`]+)`', line) + re.findall(r'\]\(([^)\s]+)\)', line)
        for token in tokens:
            path = token.split('#')[0]
            # Logs below build/ are written only when they are needed.
            checked = not (path.startswith('build/') and path.endswith('.log'))
            if checked and path.startswith(TOP_DIRS) and not re.search(r'[<>*{}\s]|\.\.\.', path):
                if not os.path.exists(os.path.join(ROOT, path)):
                    fail(where, f'{path} does not exist')
            if OWN_PACKAGE.match(token):
                named_packages.add(token)
                if built and token not in built:
                    fail(where, f'no package {token} is built in build/packages')
        for header in re.findall(r'<(ornCommon/[^>]+)>', line):
            if packaged_headers is not None and '...' not in header and header not in packaged_headers:
                fail(where, f'no installed header <{header}>')
    # "Debian: `NAME`" may wrap between its two words.
    for match in re.finditer(r'Debian:\s+`([a-z0-9.+-]+)`', text):
        if match.group(1) not in debian:
            number = text.count('\n', 0, match.start()) + 1
            fail(f'{name}:{number}', f'./run installs no Debian package {match.group(1)}')
    if built and name == 'README.md':
        for package in sorted(built - named_packages):
            fail(name, f'the package {package} is built but not named')
    del text


def packaged_header_names():
    roots = glob.glob(os.path.join(ROOT, 'build/deb-root/usr/include/ornCommonQt5'))
    if not roots:
        return None
    names = set()
    for base, _dirs, files in os.walk(roots[0]):
        for file in files:
            names.add(os.path.relpath(os.path.join(base, file), roots[0]))
    return names


def main(argv):
    demo = None
    readmes = []
    args = iter(argv)
    for arg in args:
        if arg == '--demo':
            demo = next(args)
        else:
            readmes.append(arg)
    readmes = readmes or ['README.md']
    commands, preset_names = run_commands(), presets()
    build_text, debian = build_files_text(), debian_lists()
    headers = packaged_header_names()
    for readme in readmes:
        lines = open(os.path.join(ROOT, readme), encoding='utf-8').read().splitlines()
        check_excerpts(readme, lines, demo)
        check_names(readme, lines, commands, preset_names, build_text, debian, headers)
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f'{", ".join(readmes)}: every excerpt as printed, every name found')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
