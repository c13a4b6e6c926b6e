#!/usr/bin/env python3
"""Remembers which translation units passed clang-tidy, so a warm lint checks only what changed.

  tidy-cache.py pending BUILD REGEX   prints the sources that match REGEX and have no passing
                                      record; writes their keys to BUILD/clang-tidy-cache/pending
  tidy-cache.py passed BUILD          records the pending keys as passed

A unit's key covers its compile command, the checks' configuration, clang-tidy's version and
every file its last compile read (path, size and modification time, from the build's
dependency file). A unit with no dependency file is never taken as passed.
"""
import hashlib
import json
import os
import re
import subprocess
import sys


def dependencies(entry):
    output = entry.get('output')
    if not output:
        m = re.search(r'\s-o\s+(\S+)', entry.get('command', ''))
        if not m:
            return None
        output = m.group(1)
    dep = os.path.join(entry['directory'], output + '.d')
    try:
        with open(dep, encoding='utf-8') as f:
            text = f.read().replace('\\\n', ' ')
    except OSError:
        return None
    _, _, files = text.partition(':')
    return [os.path.normpath(os.path.join(entry['directory'], p)) for p in files.split()]


def key(entry, salt):
    deps = dependencies(entry)
    if deps is None:
        return None
    h = hashlib.sha256(salt)
    h.update(json.dumps(entry, sort_keys=True).encode())
    for path in deps:
        try:
            st = os.stat(path)
        except OSError:
            return None
        h.update(f'{path}\0{st.st_size}\0{st.st_mtime_ns}\0'.encode())
    return h.hexdigest()


def main():
    mode, build = sys.argv[1], sys.argv[2]
    cache = os.path.join(build, 'clang-tidy-cache')
    os.makedirs(cache, exist_ok=True)
    pending_file = os.path.join(cache, 'pending')
    if mode == 'passed':
        with open(pending_file, encoding='utf-8') as f:
            for k in f.read().split():
                open(os.path.join(cache, k), 'w').close()
        return
    pattern = re.compile(sys.argv[3])
    root = os.getcwd()
    with open('.clang-tidy', 'rb') as f:
        salt = f.read()
    salt += subprocess.run(['clang-tidy-19', '--version'], capture_output=True, check=False).stdout
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    keys, units = [], set()
    for entry in entries:
        source = os.path.normpath(os.path.join(entry['directory'], entry['file']))
        if not pattern.search(source):
            continue
        k = key(entry, salt)
        if k and os.path.exists(os.path.join(cache, k)):
            continue
        units.add(os.path.relpath(source, root))
        if k:
            keys.append(k)
    with open(pending_file, 'w', encoding='utf-8') as f:
        f.write('\n'.join(keys))
    for unit in sorted(units):
        print(unit)


if __name__ == '__main__':
    main()
