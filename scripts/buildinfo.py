#!/usr/bin/python3
"""What built a program, as its CMake build folder says through CMake's File
API (the codemodel-v2, toolchains-v1 and cache-v2 replies), for the
release's BUILDINFO.txt and SBOMs:

  scripts/buildinfo.py describe NAME=PROGRAM...
      A paragraph per program: the compiler, its version and path, the
      configuration built, CMake's generator (which orders the link), and
      every compile and link flag of it, as CMake
      reports them (the source and build folders written SOURCE and BUILD).
  scripts/buildinfo.py tools PROGRAM...
      The Debian packages of the tools that made the programs: CMake, the
      compiler, its cc1plus and linker, the strip of the install, and the
      resource compiler where there is one.
  scripts/buildinfo.py inputs PROGRAM...
      The Debian packages of every file the compilers and the linker read to
      make the programs: the headers their dependency files name (through a
      link to the file it leads to, both), and the files the link map names.

A package is named as dpkg names it: with its architecture where packages
of several architectures can be installed side by side, so that a second
architecture's package of the same name is never taken for it. Each
program's build folder must have asked for the File API's replies: the
release does for the builds it makes; for another, it says how.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

C_LOCALE = dict(os.environ, LC_ALL="C")
QUERIES = ("codemodel-v2", "toolchains-v1", "cache-v2")


class Stop(Exception):
    pass


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=C_LOCALE).stdout


class Build:
    """A program's CMake build folder, as its File API replies describe it."""

    def __init__(self, program):
        self.program = Path(os.path.realpath(program))
        folder = self.program.parent
        while not (folder / "CMakeCache.txt").is_file():
            if folder == folder.parent:
                raise Stop(f"{program} is not in a CMake build folder, which says what built it")
            folder = folder.parent
        self.folder = folder
        replies = folder / ".cmake/api/v1/reply"
        indexes = sorted(replies.glob("index-*.json"))
        answered = json.loads(indexes[-1].read_text())["reply"] if indexes else {}
        if any(query not in answered for query in QUERIES):
            query = folder / ".cmake/api/v1/query"
            raise Stop(f"{folder} has no answer of CMake's File API to say what built {program}: "
                       f"ask for one, then configure it again: mkdir -p '{query}' && touch "
                       + " ".join(f"'{query}/{q}'" for q in QUERIES) + f" && cmake '{folder}'")
        self.reply = {q: json.loads((replies / answered[q]["jsonFile"]).read_text())
                      for q in QUERIES}
        self.cache = {e["name"]: e["value"] for e in self.reply["cache-v2"]["entries"]}
        codemodel = self.reply["codemodel-v2"]
        self.source = Path(codemodel["paths"]["source"])
        configuration = codemodel["configurations"][0]
        self.configuration = configuration["name"]
        self.targets = {}
        for entry in configuration["targets"]:
            self.targets[entry["id"]] = json.loads((replies / entry["jsonFile"]).read_text())
        artifact = self.program.relative_to(folder)
        found = [t for t in self.targets.values()
                 if any(Path(a["path"]) == artifact for a in t.get("artifacts", []))]
        if not found:
            raise Stop(f"{folder}'s File API reply names no target that builds {program}")
        self.target = found[0]

    def compiler(self):
        for toolchain in self.reply["toolchains-v1"]["toolchains"]:
            if toolchain["language"] == "CXX":
                return toolchain["compiler"]
        raise Stop(f"{self.folder}: the File API names no C++ compiler")

    def neutral(self, fragment):
        """A fragment's flags, as words, with the build's own folders named,
        not spelled: a folder's name, with a space or not, changes nothing,
        not even the quotes that CMake puts around a word with a space."""
        return shlex.join(word.replace(str(self.folder), "BUILD").replace(str(self.source), "SOURCE")
                          for word in shlex.split(fragment))

    def flags(self):
        compile_flags = []
        for group in self.target.get("compileGroups", []):
            compile_flags += [f["fragment"] for f in group.get("compileCommandFragments", [])]
            compile_flags += ["-D" + d["define"] for d in group.get("defines", [])]
        link_flags = [f["fragment"] for f in self.target.get("link", {}).get("commandFragments", [])
                      if f["role"] == "flags"]
        words = lambda flags: " ".join(self.neutral(f) for f in dict.fromkeys(flags) if f.strip())
        return words(compile_flags), words(link_flags)

    def tools(self):
        compiler = self.compiler()
        tools = [self.cache["CMAKE_COMMAND"], compiler["path"],
                 run(compiler["path"], "-print-prog-name=cc1plus").strip(),
                 run(compiler["path"], "-print-prog-name=ld").strip(), self.cache["CMAKE_STRIP"]]
        tools += [t["compiler"]["path"] for t in self.reply["toolchains-v1"]["toolchains"]
                  if t["language"] == "RC"]
        # A bare name is the one the PATH finds, as the compiler finds it.
        return [shutil.which(t) or t if "/" not in t else t for t in tools]

    def linked_targets(self):
        """The program's target and the targets of ours it is made of."""
        seen, pending = [], [self.target["id"]]
        while pending:
            target = self.targets[pending.pop()]
            if target["id"] not in seen:
                seen.append(target["id"])
                pending += [d["id"] for d in target.get("dependencies", [])]
        return [self.targets[t] for t in seen]

    def inputs(self):
        """Every file outside the source and build folders that the compilers
        and the linker read for the program."""
        sources = set()
        for target in self.linked_targets():
            for source in target.get("sources", []):
                if "compileGroupIndex" in source:
                    sources.add(os.path.normpath(self.source / source["path"]))
        # Of their objects, those the link map names: loaded (a path from
        # where the linker ran: the target's folder with Makefiles, the
        # build's with Ninja), or an archive's members of ours (another
        # target may compile the same source).
        map_path = Path(f"{self.program}.map")
        linked = linked_files(map_path)
        loaded = {os.path.normpath(start / f) for f in linked
                  for start in (self.program.parent, self.folder)}
        members = {member for archive, member in re.findall(
                       r"^(\S+\.a)\(([^)]+)\)", map_path.read_text(errors="replace"), re.M)
                   if not os.path.isabs(archive) or archive.startswith(str(self.folder) + "/")}
        # The resource compiler writes no dependency file and is not among
        # the compile commands: its one header of the system's, winver.h, is
        # mingw-w64's, as are the C++ sources' own.
        read, unread, members_unread = [], [], set()
        for entry in json.loads((self.folder / "compile_commands.json").read_text()):
            if os.path.normpath(entry["file"]) not in sources:
                continue
            words = shlex.split(entry["command"])
            object_file = os.path.normpath(Path(entry["directory"], words[words.index("-o") + 1]))
            name = Path(object_file).name
            if object_file not in loaded and name not in members:
                continue
            headers = self.dependencies_of(object_file)
            # An archive's members are named without their folder: of two
            # targets that compile one source, the one built; if both are,
            # the same source, read twice.
            if headers is not None:
                read += headers
                members.discard(name)
            elif object_file in loaded:
                unread.append(object_file)
            else:
                members_unread.add(name)
        unread += sorted(members_unread & members)
        if unread:
            raise Stop(f"no dependency file of {', '.join(unread)}, which {self.program} is made "
                       f"of: build it first, with a generator that keeps them (Makefiles, Ninja)")
        read += linked
        ours = (str(self.source) + "/", str(self.folder) + "/")
        return [p for p in read if p.startswith("/") and not p.startswith(ours)
                and not built_here(p)]


    def dependencies_of(self, object_file):
        """What the compiler read to make an object, as its dependency file
        says; Ninja keeps that in its own log and deletes the file. None
        where neither tells."""
        depfile = Path(object_file + ".d")
        if depfile.is_file():
            return dependencies(depfile.read_text())
        if self.cache.get("CMAKE_GENERATOR", "").startswith("Ninja"):
            lines = run(self.cache.get("CMAKE_MAKE_PROGRAM") or "ninja", "-C", str(self.folder),
                        "-t", "deps", os.path.relpath(object_file, self.folder)).splitlines()
            if lines and lines[0].endswith("(VALID)"):
                return [os.path.normpath(self.folder / line.strip())
                        for line in lines[1:] if line.strip()]
        return None


def built_here(path):
    """Whether a file was built by a CMake build of its own (GoogleTest for
    Windows, which the builds share): the notices name the package of its
    sources, and its compiler read what the program's did."""
    folder = Path(path).parent
    while folder != folder.parent:
        if (folder / "CMakeCache.txt").is_file():
            return True
        folder = folder.parent
    return False


def dependencies(text):
    """The prerequisites of a compiler's dependency file (make's syntax: an
    escaped space belongs to a name, a backslash before a line end joins)."""
    names = re.findall(r"(?:\\.|[^\s\\])+", text.replace("\\\n", " "))
    return [re.sub(r"\\(.)", r"\1", n) for n in names if not n.endswith(":")]


def linked_files(map_path):
    if not map_path.is_file():
        raise Stop(f"no link map {map_path}")
    files = []
    for line in map_path.read_text(errors="replace").splitlines():
        if line.startswith("LOAD "):
            files.append(line[5:])
        elif line.startswith("/") and ".a(" in line:
            files.append(line[:line.index(".a(") + 2])
    return files


def packages(paths, links=True):
    """The Debian packages of files, as dpkg names them, in one question (each
    reads dpkg's whole database); a file is asked as the file it is, and,
    with links, as its path names it (a link that a package holds, through
    which a compiler read another's header), each also without /usr, where
    dpkg may know it (/lib being a link). A tool is the program it is,
    whatever link started it (c++, g++)."""
    def names(path):
        return (os.path.normpath(path), os.path.realpath(path)) if links else (os.path.realpath(path),)
    asked = sorted({q for p in paths for r in names(p) for q in (r, r.removeprefix("/usr"))})
    answer = subprocess.run(["dpkg-query", "-S", *asked], capture_output=True, text=True,
                            env=C_LOCALE).stdout
    owners = {}
    for line in answer.splitlines():
        holders, _, path = line.rpartition(": ")
        if holders and not line.startswith("diversion "):
            owners[path] = holders.split(", ")
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    found = set()
    for path in paths:
        candidates = [q for r in names(path) for q in (r, r.removeprefix("/usr")) if q in owners]
        if not candidates:
            raise Stop(f"no Debian package holds {path}, which made the programs: BUILDINFO.txt "
                       "names the package of every tool and file that shaped the bytes")
        for candidate in candidates:
            found.update(ours(owners[candidate], native))
    return sorted(found)


def ours(holders, native):
    """Of the packages that hold one file, drop another architecture's
    where this machine's of the same name holds it too: packages of several
    architectures share the files that are the same in each (headers), and
    the second architecture's, installed for something else, made nothing."""
    def foreign_twin(holder):
        name, _, architecture = holder.partition(":")
        return architecture not in ("", native) and f"{name}:{native}" in holders
    return [h for h in holders if not foreign_twin(h)]


def main(command, *arguments):
    if command == "describe":
        for argument in arguments:
            name, _, program = argument.partition("=")
            build = Build(program)
            compiler = build.compiler()
            compile_flags, link_flags = build.flags()
            print(f"  {name}: {compiler['id']} {compiler['version']} "
                  f"({os.path.realpath(compiler['path'])}), {build.configuration} build, "
                  f"{build.cache['CMAKE_GENERATOR']}")
            print(f"    compiled with: {compile_flags}")
            print(f"    linked with:   {link_flags}")
    elif command == "tools":
        print("\n".join(packages([t for p in arguments for t in Build(p).tools()], links=False)))
    elif command == "inputs":
        print("\n".join(packages([i for p in arguments for i in Build(p).inputs()])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    try:
        main(*sys.argv[1:])
    except Stop as stop:
        sys.exit(f"buildinfo: {stop}")
