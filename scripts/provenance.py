#!/usr/bin/python3
# The release's account of what it is made of and from:
#
#   scripts/provenance.py TOOL... [-- VERSION COMMIT EPOCH [FOLDER NAME PROGRAM]...]
#   scripts/provenance.py --signed [FOLDER NAME]...
#
# Without programs, it checks only that each TOOL comes from a Debian package,
# before the release makes anything. With them, it prints BUILDINFO.txt and
# writes into each archive's FOLDER its SBOM, sbom.cdx.json; NAME is the
# program's path in it, packaged from the build's PROGRAM (each path taken
# whole, whatever its characters). --signed rewrites each FOLDER's SBOM for
# its program NAME signed since: its hash, and osslsigncode among the tools.
#
# BUILDINFO.txt says what built each program, as its CMake build folder says
# through CMake's File API (the codemodel-v2, toolchains-v1 and cache-v2
# replies): the compiler, its version as it gives it and its package's, the
# configuration, CMake's generator (which orders the link), and every compile
# and link flag of it (the source and build folders written SOURCE and BUILD).
# Then the Debian package of every tool and file that shaped the bytes: each
# TOOL (those that package the release), CMake, the compiler, its cc1plus and
# linker, the strip of the install and the resource compiler; the headers the
# compilers read, as their dependency files say; and every file the linker
# read, as the notices' derivation beside each program says (derived.json).
# Each must come from a Debian package. Each program's build folder must have
# asked for the File API's replies: the release does for the builds it makes;
# for another, it says how.
#
# Each SBOM is CycloneDX 1.5: its program, with its SHA-256, holds each
# library the derivation says it links in, as a component with its Debian
# package, licence, copyright and source; a library it needs at run time and
# does not contain is a component beside it, marked so; the tools are those
# that made the archive's programs. Reproducible: the time is EPOCH, and the
# serial number is derived from the rest of the document, so that it changes
# whenever the content does.
import datetime
import functools
import hashlib
import json
import os
import re
import shlex
import shutil
import sys
import urllib.parse
import uuid
from pathlib import Path

# The modules of this folder, imported as they are: no compiled copies
# written into the source tree (or, run by root, left there owned by root).
sys.dont_write_bytecode = True
import packages  # noqa: E402
from packages import Stop, run

QUERIES = ("codemodel-v2", "toolchains-v1", "cache-v2")
SBOM = "sbom.cdx.json"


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

    # What the notices' derivation said of it, which its build wrote beside
    # it (scripts/notices.py document).
    @functools.cached_property
    def derived(self):
        documents = self.program.parent / f"{self.program.stem}-documents"
        if not (documents / "derived.json").is_file():
            why = documents / "notices-missing.txt"
            raise Stop(f"{self.program} has no notices, and a program without them is not "
                       "released: " + (why.read_text().strip() if why.is_file() else
                                       "its build made none"))
        return json.loads((documents / "derived.json").read_text())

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


def utc(epoch):
    return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")


def buildinfo(version, commit, epoch, builds, names):
    lines = [f"hello {version}", f"commit {commit}", f"SOURCE_DATE_EPOCH {epoch} ({utc(epoch)})"]
    if version.endswith("dirty"):
        lines.append("made from a working tree with uncommitted changes")
    lines += ["", "Each program as its build folder recorded it (CMake's File API):"]
    lines += [build.description(name) for _, name, build in builds]
    lines += ["", "Built and packaged on Debian with these packages; the same versions give the "
              "same bytes:"]
    # As dpkg names them: a package named with its architecture by one
    # question and without it by another is one package.
    lines += sorted({run("dpkg-query", "-W", "-f=${binary:Package} ${Version}", n) for n in names})
    return "\n".join(lines) + "\n"


# The purl spec percent-encodes each part, but for the colon, which Debian's
# epochs hold.
def debian_purl(package, version, architecture):
    quote = functools.partial(urllib.parse.quote, safe=":")
    return (f"pkg:deb/debian/{quote(package)}{'@' + quote(version) if version else ''}"
            f"?arch={architecture}&distro={distribution()}")


distribution = functools.cache(packages.distribution)


def tool_component(package):
    name, version, architecture = packages.fields(package, "Package", "Version", "Architecture")
    return {"type": "application", "bom-ref": f"tool:{name}", "name": name,
            "version": version, "purl": debian_purl(name, version, architecture)}


def library_component(package, reference):
    properties = [{"name": "debian:source-package", "value": package["source"]},
                  {"name": "debian:source-version", "value": package["source_version"]},
                  {"name": "hello:linkage", "value": "static: contained in the program"}]
    if "packaged_as" in package:
        properties.append({"name": "debian:packaged-from", "value": package["packaged_as"]})
    copyright_lines = dict.fromkeys(line for file in package["files"]
                                    for licence in file["licences"] for line in licence["copyright"])
    return {"type": "library", "bom-ref": f"{reference}/deb:{package['package']}",
            "name": package["package"], "version": package["version"],
            "description": package["library"], "licenses": [{"expression": package["licence"]}],
            "purl": debian_purl(package["package"], package["version"], package["architecture"]),
            "properties": sorted(properties, key=lambda p: p["name"]),
            "evidence": {"copyright": [{"text": line} for line in copyright_lines]}}


# A library the program needs from the system it runs on, which the archive
# does not hold: no version of it is part of the release, only the oldest
# that will do.
def needed_component(need):
    oldest = f", version {need['version']} or later" if need["version"] else ""
    instead = "".join(f", or {other}" for other in need["or"])
    properties = [{"name": "hello:linkage", "value": "dynamic: needed, not contained"}]
    if need["version"]:
        properties.append({"name": "hello:minimum-version", "value": need["version"]})
    return {"type": "library", "bom-ref": f"system:{need['package']}", "name": need["package"],
            "scope": "required", "purl": debian_purl(need["package"], None, need["architecture"]),
            "description": f"shared libraries of the system's, linked dynamically: needed at run "
                           f"time{oldest}{instead}, not contained",
            "properties": properties}


# Of a program or an archive: this project's own licence and every licence of
# what it contains.
def licence_of(licences):
    return [{"expression": " AND ".join(["MIT"] + sorted(licences - {"MIT"}))}]


def sha256(file):
    return [{"alg": "SHA-256", "content": hashlib.sha256(Path(file).read_bytes()).hexdigest()}]


def sbom(version, commit, epoch, folder, programs):
    # Each program holds what it contains, as components of its own; what it
    # needs from the system is a component beside it, a dependency only.
    components, dependencies, everything, tools = {}, [], set(), set()
    for name, build in programs:
        tools |= held(build.tools(), False)
        reference = f"program:{name}"
        contained = sorted((library_component(p, reference) for p in build.derived["packages"]),
                           key=lambda c: c["bom-ref"])
        licences = {licence["licence"] for p in build.derived["packages"] for f in p["files"]
                    for licence in f["licences"]}
        needs = build.derived["needs"] or {"packages": []}
        needed = [needed_component(need) for need in needs["packages"]]
        components.update((c["bom-ref"], c) for c in needed)
        everything |= licences
        components[reference] = {"type": "application", "bom-ref": reference, "name": name,
                                 "version": version, "hashes": sha256(folder / name),
                                 "licenses": licence_of(licences), "components": contained}
        dependencies.append({"ref": reference,
                             "dependsOn": sorted(c["bom-ref"] for c in needed + contained)})
    return {
        "bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
        "metadata": {
            "timestamp": utc(epoch),
            "tools": {"components": [tool_component(p) for p in sorted(tools)]},
            "component": {"type": "application", "bom-ref": "archive", "name": folder.name,
                          "version": version, "licenses": licence_of(everything),
                          "properties": [{"name": "hello:commit", "value": commit}]},
        },
        "components": [components[key] for key in sorted(components)],
        "dependencies": [{"ref": "archive", "dependsOn": sorted(d["ref"] for d in dependencies)}]
        + sorted(dependencies, key=lambda d: d["ref"]),
    }


# Each SBOM written with a serial number that follows its content: a hash
# of the rest of it.
def write_sbom(folder, bom):
    bom.pop("serialNumber", None)
    content = hashlib.sha256(json.dumps(bom, sort_keys=True).encode()).hexdigest()
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, f"urn:sha256:{content}"))
    (folder / SBOM).write_text(json.dumps(bom, indent=2, sort_keys=True) + "\n")


def signed(*programs):
    for folder, name in zip(map(Path, programs[::2]), programs[1::2]):
        bom = json.loads((folder / SBOM).read_text())
        (component,) = [c for c in bom["components"] if c["bom-ref"] == f"program:{name}"]
        component["hashes"] = sha256(folder / name)
        tools = bom["metadata"]["tools"]["components"]
        tools.append(tool_component(held(["osslsigncode"], False).pop()))
        tools.sort(key=lambda t: t["bom-ref"])
        write_sbom(folder, bom)


def main(*arguments):
    tools = arguments[:arguments.index("--")] if "--" in arguments else arguments
    names = held(tools, False)
    if tools == arguments:
        return
    version, commit, epoch, *programs = arguments[len(tools) + 1:]
    builds = [(Path(folder), name, Build(program))
              for folder, name, program in zip(programs[::3], programs[1::3], programs[2::3])]
    names |= held([t for _, _, build in builds for t in build.tools()], False)
    names |= held([h for _, _, build in builds for h in build.headers()], True)
    names |= {n for _, _, build in builds for n in build.derived["read"]}
    sys.stdout.write(buildinfo(version, commit, epoch, builds, names))
    for folder in dict.fromkeys(folder for folder, _, _ in builds):
        write_sbom(folder, sbom(version, commit, epoch, folder,
                                [(n, b) for f, n, b in builds if f == folder]))


def usage():
    print("usage: scripts/provenance.py TOOL... [-- VERSION COMMIT EPOCH [FOLDER NAME PROGRAM]...]",
          "       scripts/provenance.py --signed [FOLDER NAME]...", sep="\n", file=sys.stderr)
    sys.exit(2)


if __name__ == "__main__":
    try:
        arguments = sys.argv[1:]
        programs = arguments[arguments.index("--") + 4:] if "--" in arguments else None
        if arguments[:1] == ["--signed"]:
            if len(arguments) < 3 or len(arguments) % 2 == 0:
                usage()
            signed(*arguments[1:])
        elif arguments and (programs is None or programs and len(programs) % 3 == 0):
            main(*arguments)
        else:
            usage()
    except (Stop, OSError, ValueError) as stop:
        sys.exit(f"provenance: {stop}")
