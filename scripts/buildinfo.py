#!/usr/bin/python3
# The release's BUILDINFO.txt, to standard output:
#
#   scripts/buildinfo.py TOOL... [-- VERSION COMMIT EPOCH NAME=PROGRAM...]
#
# Without programs, it checks only that each TOOL comes from a Debian package,
# before the release makes anything. With them: what built each program NAME,
# as its CMake build folder says through CMake's File API (the codemodel-v2,
# toolchains-v1 and cache-v2 replies): the compiler, its version as it gives
# it and its package's, the configuration, CMake's generator (which orders the
# link), and every compile and link flag of it (the source and build folders
# written SOURCE and BUILD). Then the Debian package of every tool and file
# that shaped the bytes: each TOOL (those that package the release), CMake,
# the compiler, its cc1plus and linker, the strip of the install and the
# resource compiler; the headers the compilers read, as their dependency files
# say; and every file the linker read, as the notices' derivation beside each
# program says (derived.json). Each must come from a Debian package. Each
# program's build folder must have asked for the File API's replies: the
# release does for the builds it makes; for another, it says how.
import json
import os
import re
import shlex
import shutil
import sys
from pathlib import Path

# The modules of this folder, imported as they are: no compiled copies
# written into the source tree (or, run by root, left there owned by root).
sys.dont_write_bytecode = True
import packages  # noqa: E402
from packages import Stop, run

QUERIES = ("codemodel-v2", "toolchains-v1", "cache-v2")


# A program's CMake build folder, as its File API replies describe it.
class Build:
    def __init__(self, program):
        self.program = Path(os.path.realpath(program))
        self.folder = next((f for f in self.program.parents if (f / "CMakeCache.txt").is_file()),
                           None)
        if self.folder is None:
            raise Stop(f"{program} is not in a CMake build folder, which says what built it")
        replies = self.folder / ".cmake/api/v1/reply"
        indexes = sorted(replies.glob("index-*.json"))
        answered = json.loads(indexes[-1].read_text())["reply"] if indexes else {}
        if any(query not in answered for query in QUERIES):
            query = self.folder / ".cmake/api/v1/query"
            raise Stop(f"{self.folder} has no answer of CMake's File API to say what built "
                       f"{program}: ask for one, then configure it again: mkdir -p '{query}' && "
                       "touch " + " ".join(f"'{query}/{q}'" for q in QUERIES) +
                       f" && cmake '{self.folder}'")
        reply = {q: json.loads((replies / answered[q]["jsonFile"]).read_text()) for q in QUERIES}
        self.cache = {e["name"]: e["value"] for e in reply["cache-v2"]["entries"]}
        self.toolchains = {t["language"]: t["compiler"] for t in reply["toolchains-v1"]["toolchains"]}
        self.compiler = self.toolchains["CXX"]
        self.source = Path(reply["codemodel-v2"]["paths"]["source"])
        configuration = reply["codemodel-v2"]["configurations"][0]
        self.configuration = configuration["name"]
        self.targets = {e["id"]: json.loads((replies / e["jsonFile"]).read_text())
                        for e in configuration["targets"]}
        artifact = self.program.relative_to(self.folder)
        self.target = next((t for t in self.targets.values()
                            if any(Path(a["path"]) == artifact for a in t.get("artifacts", []))),
                           None)
        if self.target is None:
            raise Stop(f"{self.folder}'s File API reply names no target that builds {program}")

    # A fragment's flags, as words, with the build's own folders named, not
    # spelled: a folder's name, with a space or not, changes nothing, not even
    # the quotes that CMake puts around a word with a space.
    def neutral(self, fragment):
        return shlex.join(w.replace(str(self.folder), "BUILD").replace(str(self.source), "SOURCE")
                          for w in shlex.split(fragment))

    def description(self, name):
        compile_flags = []
        for group in self.target.get("compileGroups", []):
            compile_flags += [f["fragment"] for f in group.get("compileCommandFragments", [])]
            compile_flags += ["-D" + d["define"] for d in group.get("defines", [])]
        link_flags = [f["fragment"] for f in self.target.get("link", {}).get("commandFragments", [])
                      if f["role"] == "flags"]
        words = lambda flags: " ".join(self.neutral(f) for f in dict.fromkeys(flags) if f.strip())
        path = self.compiler["path"]
        # CMake reads the version from the compiler's macros, which Debian's
        # mingw-w64 GCC gives as 12.0.0: the compiler's own word (GCC's
        # -dumpversion is only its major number), and its package's version,
        # say more.
        (package,) = held([path], False)
        version = run(path, "-dumpfullversion" if self.compiler["id"] == "GNU" else "-dumpversion")
        return (f"  {name}: {self.compiler['id']} {version.strip()}, of "
                f"{package} {packages.fields(package, 'Version')[0]} ({os.path.realpath(path)}), "
                f"{self.configuration} build, {self.cache['CMAKE_GENERATOR']}\n"
                f"    compiled with: {words(compile_flags)}\n"
                f"    linked with:   {words(link_flags)}")

    def tools(self):
        path = self.compiler["path"]
        tools = [self.cache["CMAKE_COMMAND"], path, run(path, "-print-prog-name=cc1plus").strip(),
                 run(path, "-print-prog-name=ld").strip(), self.cache["CMAKE_STRIP"]]
        return tools + ([self.toolchains["RC"]["path"]] if "RC" in self.toolchains else [])

    # Every file outside the source and build folders that the compilers read
    # for the program's objects, of its target and those of ours it is made
    # of: each object's dependency file says (Ninja keeps them in its log).
    def headers(self):
        seen, pending = set(), [self.target["id"]]
        while pending:
            target = self.targets[pending.pop()]
            if target["id"] not in seen:
                seen.add(target["id"])
                pending += [d["id"] for d in target.get("dependencies", [])]
        # Each target's objects are in its own folder, whatever the generator.
        folders = tuple(os.path.normpath(self.folder / self.targets[t]["paths"]["build"] /
                                         "CMakeFiles" / f"{self.targets[t]['name']}.dir") + "/"
                        for t in seen)
        read = []
        for entry in json.loads((self.folder / "compile_commands.json").read_text()):
            words = shlex.split(entry["command"])
            object_file = os.path.normpath(Path(entry["directory"], words[words.index("-o") + 1]))
            if object_file.startswith(folders):
                read += self.dependencies_of(object_file)
        return [p for p in read if p.startswith("/") and
                not p.startswith((f"{self.source}/", f"{self.folder}/"))]

    def dependencies_of(self, object_file):
        if (depfile := Path(object_file + ".d")).is_file():
            # make's syntax: an escaped space belongs to a name, a backslash
            # before a line end joins.
            names = re.findall(r"(?:\\.|[^\s\\])+", depfile.read_text().replace("\\\n", " "))
            return [re.sub(r"\\(.)", r"\1", n) for n in names if not n.endswith(":")]
        if self.cache.get("CMAKE_GENERATOR", "").startswith("Ninja"):
            lines = run(self.cache.get("CMAKE_MAKE_PROGRAM") or "ninja", "-C", str(self.folder),
                        "-t", "deps", os.path.relpath(object_file, self.folder)).splitlines()
            if lines and lines[0].endswith("(VALID)"):
                return [os.path.normpath(self.folder / line.strip()) for line in lines[1:]
                        if line.strip()]
        raise Stop(f"no dependency file of {object_file}, which {self.program} is made of: build "
                   "it first, with a generator that keeps them (Makefiles, Ninja)")


# What the notices' derivation said of a program, which its build wrote
# beside it (scripts/notices.py document).
def derived(program):
    path = Path(program).parent / f"{Path(program).stem}-documents" / "derived.json"
    if not path.is_file():
        raise Stop(f"no {path}: the notices of {program} were not derived, and a program "
                   "without them is not released")
    return json.loads(path.read_text())


# The Debian packages of files that made the release, each as dpkg names it;
# every file must have one. A bare name is the program the PATH finds.
def held(paths, through_links):
    owners = packages.owners([p if "/" in p else shutil.which(p) or p for p in paths],
                             through_links)
    if unheld := [path for path, holders in owners.items() if not holders]:
        raise Stop(f"no Debian package holds {unheld[0]}, which made the release: BUILDINFO.txt "
                   "names the package of every tool and file that shaped the bytes, so put "
                   "Debian's first on the PATH")
    return {h for holders in owners.values() for h in holders}


def main(*arguments):
    tools = arguments[:arguments.index("--")] if "--" in arguments else arguments
    names = held(tools, False)
    if tools == arguments:
        return
    version, commit, epoch, *programs = arguments[len(tools) + 1:]
    builds = [(name, Build(program), derived(program))
              for name, _, program in (p.partition("=") for p in programs)]
    names |= held([t for _, build, _ in builds for t in build.tools()], False)
    names |= held([h for _, build, _ in builds for h in build.headers()], True)
    names |= {n for _, _, contents in builds for n in contents["read"]}
    date = run("date", "-u", "-d", f"@{epoch}", "+%Y-%m-%dT%H:%M:%SZ").strip()
    print(f"hello {version}\ncommit {commit}\nSOURCE_DATE_EPOCH {epoch} ({date})")
    if version.endswith("dirty"):
        print("made from a working tree with uncommitted changes")
    print("\nEach program as its build folder recorded it (CMake's File API):")
    print("\n".join(build.description(name) for name, build, _ in builds))
    print("\nBuilt and packaged on Debian with these packages; the same versions give the "
          "same bytes:")
    # As dpkg names them: a package named with its architecture by one
    # question and without it by another is one package.
    print("\n".join(sorted({run("dpkg-query", "-W", "-f=${binary:Package} ${Version}", n)
                            for n in names})))


if __name__ == "__main__":
    try:
        if len(sys.argv) < 2:
            sys.exit("usage: scripts/buildinfo.py TOOL... [-- VERSION COMMIT EPOCH NAME=PROGRAM...]")
        main(*sys.argv[1:])
    except Stop as stop:
        sys.exit(f"buildinfo: {stop}")
