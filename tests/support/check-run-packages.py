#!/usr/bin/env python3
"""Checks that `make run` builds on a machine that has only the installer's run list: configures a scratch folder
exactly as `make run` does (scripts/run.sh --configure), gathers the CMake packages it found and every system
file its build reads (include folders, libraries and programs in build.ninja), and names each file whose
Debian package a fresh machine would not have: a package neither in the run list, nor pulled in by it (Depends
and Pre-Depends, as apt installs it without recommends), nor essential.

    check-run-packages.py <source folder>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

source = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")


def listed(use):
    out = subprocess.run(["bash", os.path.join(source, "scripts/install-deps.sh"), "--list", use],
                         check=True, capture_output=True, text=True).stdout
    return set(out.split())


def installed_packages():
    """name -> (depends text, provides text, essential or required)"""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Status}\t${Essential}\t${Priority}\t"
                          "${Pre-Depends}, ${Depends}\t${Provides}\n"],
                         check=True, capture_output=True, text=True).stdout
    packages = {}
    for line in out.splitlines():
        name, status, essential, priority, depends, provides = (line.split("\t") + [""] * 6)[:6]
        if not status.endswith(" installed"):
            continue
        packages[name] = (depends, provides, essential == "yes" or priority == "required")
    return packages


def names(relation):
    """The alternatives of one relation, "a (>= 1) | b:any" -> ["a", "b"]."""
    return [re.split(r"[\s(:]", choice.strip(), maxsplit=1)[0] for choice in relation.split("|") if choice.strip()]


def closure(roots, packages):
    providers = {}
    for name, (_, provides, _) in packages.items():
        for relation in provides.split(","):
            for virtual in names(relation):
                providers.setdefault(virtual, []).append(name)
    reached, queue = set(), [r for r in roots if r in packages]
    while queue:
        name = queue.pop()
        if name in reached:
            continue
        reached.add(name)
        for relation in packages[name][0].split(","):
            # The first alternative this machine satisfies, as a real package or through a provider.
            for choice in names(relation):
                found = [choice] if choice in packages else providers.get(choice, [])
                if found:
                    queue.extend(found[:1])
                    break
    return reached


SYSTEM_PATH = re.compile(r"(/(?:usr|lib|lib64|bin|sbin|opt|etc)/[^\s;\"'$|]+)")


def found_paths(build):
    """The CMake packages the configuration found (their *_DIR entries: a header-only one leaves nothing else)
    and every system file the build reads; a library found but never used (as FindOpenGL's GLU) is left out."""
    paths = set()
    with open(os.path.join(build, "CMakeCache.txt"), errors="replace") as cache:
        for line in cache:
            entry = re.match(r"([^:#/]+)_DIR:[A-Z]+=(.*)", line)
            if entry:
                paths.update(SYSTEM_PATH.findall(entry.group(2)))
    for root, _, files in os.walk(build):
        for name in files:
            if name.endswith(".ninja"):
                with open(os.path.join(root, name), errors="replace") as ninja:
                    paths.update(SYSTEM_PATH.findall(ninja.read()))
    return sorted(p.rstrip(",") for p in paths if os.path.exists(p.rstrip(",")))


def aliases(path):
    """A file's spellings that dpkg may know it by: itself, its target, and the merged /usr ones."""
    spellings = [path, os.path.realpath(path)]
    for spelling in list(spellings):
        for merged in ("/lib", "/bin", "/sbin", "/lib64"):
            if spelling.startswith("/usr" + merged + "/"):
                spellings.append(spelling[4:])
            elif spelling.startswith(merged + "/"):
                spellings.append("/usr" + spelling)
    return list(dict.fromkeys(spellings))


def owners(paths):
    """path -> the packages that hold it (through any of its spellings)."""
    spelled = {alias: path for path in paths for alias in aliases(path)}
    out = subprocess.run(["dpkg", "-S", *spelled], capture_output=True, text=True).stdout
    held = {}
    for line in out.splitlines():
        if ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        if path in spelled:
            held.setdefault(spelled[path], set()).update(p.strip().split(":")[0] for p in packages.split(","))
    return held


def main():
    packages = installed_packages()
    run, test = listed("run"), listed("test")
    missing = sorted(run - set(packages))
    if missing:
        print(f"the run list's {' '.join(missing)} is not installed here; the check needs the run list")
        return 1
    essentials = {name for name, (_, _, essential) in packages.items() if essential}
    fresh = closure(run | essentials, packages)

    scratch = tempfile.mkdtemp(prefix="corvane-run-configure-")
    try:
        configured = subprocess.run(["bash", os.path.join(source, "scripts/run.sh"), "--configure", scratch],
                                    capture_output=True, text=True)
        if configured.returncode != 0:
            print(configured.stdout + configured.stderr)
            print("`make run`'s configuration failed")
            return 1
        paths = found_paths(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    held = owners(paths)
    needed = {}  # the packages a fresh machine lacks -> the files read from them
    for path in paths:
        holders = held.get(path)
        if holders and not holders & fresh:
            needed.setdefault(" or ".join(sorted(holders)), []).append(path)
    for which, files in sorted(needed.items()):
        only_test = [p for p in which.split(" or ") if p in test]
        why = "which only the test list installs" if only_test else "which the run list does not install"
        shown = ", ".join(files[:3]) + (f" and {len(files) - 3} more" if len(files) > 3 else "")
        print(f"`make run`'s configuration needs {which}, {why}: it reads {shown}")
    if needed:
        return 1
    print(f"`make run`'s configuration reads {len(paths)} system files, {len(held)} of them from packages, "
          f"each installed by the run list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
