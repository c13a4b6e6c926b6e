#!/usr/bin/env python3
"""Remembers which translation units passed clang-tidy, so a warm lint checks only what changed,
also in a fresh clone in another folder of the same machine.

  tidy-cache.py pending BUILD REGEX   prints the sources that match REGEX and have no passing
                                      record; writes their keys to BUILD/clang-tidy-pending
  tidy-cache.py passed BUILD          records the pending keys as passed

The records live outside the checkout (QUILLON_TIDY_CACHE, by default
$XDG_CACHE_HOME/quillon/clang-tidy). A unit's key covers its compile command with the
checkout's own path taken out, the checks' configuration, clang-tidy's version, and every file
its last compile read (from the build's dependency file): files inside the checkout by their
path relative to it and their content, others (system headers) by path, size and modification
time. A unit with no dependency file is never taken as passed.
"""
import hashlib
import json
import os
import re
import subprocess
import sys


def cache_dir():
    explicit = os.environ.get('QUILLON_TIDY_CACHE')
    if explicit:
        return explicit
    base = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
    return os.path.join(base, 'quillon', 'clang-tidy')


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


class Keys:
    def __init__(self, root, salt):
        self.root = root
        self.salt = salt
        self.seen = {}

    def relative(self, text):
        return text.replace(self.root + '/', '').replace(self.root, '.')

    def file_part(self, path):
        if path in self.seen:
            return self.seen[path]
        part = None
        try:
            if path.startswith(self.root + '/'):
                with open(path, 'rb') as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                part = f'{os.path.relpath(path, self.root)}\0{digest}\0'
            else:
                st = os.stat(path)
                part = f'{path}\0{st.st_size}\0{st.st_mtime_ns}\0'
        except OSError:
            pass
        self.seen[path] = part
        return part

    def key(self, entry):
        deps = dependencies(entry)
        if deps is None:
            return None
        h = hashlib.sha256(self.salt)
        h.update(self.relative(json.dumps(entry, sort_keys=True)).encode())
        for path in deps:
            part = self.file_part(path)
            if part is None:
                return None
            h.update(part.encode())
        return h.hexdigest()


def main():
    mode, build = sys.argv[1], sys.argv[2]
    cache = cache_dir()
    os.makedirs(cache, exist_ok=True)
    pending_file = os.path.join(build, 'clang-tidy-pending')
    if mode == 'passed':
        with open(pending_file, encoding='utf-8') as f:
            for k in f.read().split():
                open(os.path.join(cache, k), 'w').close()
        return
    pattern = re.compile(sys.argv[3])
    root = os.path.realpath(os.getcwd())
    # The checks' configuration: the tree's own file and those that narrow it in a folder.
    salt = b''
    for top in ('.', 'backend', 'host'):
        for folder, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if top != '.' and not d.startswith('build'))
            if '.clang-tidy' in files:
                with open(os.path.join(folder, '.clang-tidy'), 'rb') as f:
                    salt += folder.encode() + b'\0' + f.read()
    salt += subprocess.run(['clang-tidy-22', '--version'], capture_output=True, check=False).stdout
    keys_of = Keys(root, salt)
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    keys, units = [], set()
    for entry in entries:
        source = os.path.normpath(os.path.join(entry['directory'], entry['file']))
        if not pattern.search(source):
            continue
        k = keys_of.key(entry)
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
