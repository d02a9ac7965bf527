#!/usr/bin/python3
# What a program contains, from its link map (GNU ld's -Map, which the build
# writes beside each program as PROGRAM.map), and its licence notices:
#
#   scripts/notices.py derive MAP
#       As JSON: each Debian package the program takes files from, and each of
#       those files (an object, or an archive's member) with the sources it
#       was built from, its licence as an SPDX identifier and the copyright
#       that covers it; for an ELF program, the shared libraries it needs and
#       does not contain, with their packages (dpkg-shlibdeps); and the
#       packages of every file the linker read.
#   scripts/notices.py document linux|windows|conformance FOLDER PROGRAM VERSION_H
#       What the build installs beside PROGRAM (its map beside it), made
#       whenever it is linked anew, into FOLDER: THIRD-PARTY-NOTICES.txt, from
#       what `derive` says of it (kept as derived.json, for the release's SBOMs
#       and BUILDINFO.txt): the libraries it links in, then each licence once,
#       with the copyright it covers, which files fall under it, and its text;
#       for Windows with CR LF line ends, then the stamp .made. Where they
#       cannot be derived (off Debian, a link map of another linker), it says
#       why in one line, and writes that line into notices-missing.txt instead,
#       with no stamp: the build goes on, and tries again next time, and
#       `cmake --install` installs nothing.
#
# A file's sources are what llvm-dwarfdump finds in its debugging information,
# its sections what llvm-readobj lists, its package what dpkg says
# (scripts/packages.py). A file no package holds is the package's whose
# sources it was built from (GoogleTest, built here from Debian's source), or
# else this project's own when it was built here or by link-time optimisation
# for this link. A package whose Debian copyright file is machine-readable is
# read file by file, with python3-debian (packaging/copyright-files.tsv says how
# a source path maps into it, packaging/licence-ids.tsv gives the SPDX
# identifier of each licence it names); any other package has one licence
# (packaging/licences.tsv). A file linked in that nothing accounts for, a file
# whose sources are unknown or match no stanza, a licence without an
# identifier or without its text, two texts of one licence that differ: each
# stops it, naming what is missing. `derive` needs dpkg, its database,
# python3-debian and LLVM's tools: without them, it says so in one line and
# ends with status 69 (sysexits' EX_UNAVAILABLE), not the status 1 of a
# derivation that stops.
import concurrent.futures
import fnmatch
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

# The modules of this folder, imported as they are: no compiled copies
# written into the source tree (or, run by root, left there owned by root).
sys.dont_write_bytecode = True
import packages  # noqa: E402
from packages import Stop, run

try:
    from debian.copyright import Copyright, NotMachineReadableError
    from debian.deb822 import PkgRelation
except ImportError:
    Copyright = None

PACKAGING = Path(__file__).resolve().parent.parent / "packaging"
LLVM = "/usr/lib/llvm-22/bin"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".S", ".s", ".asm")
# An import library's members carry a jump and the import tables, no code of
# their own: sections of these names only.
IMPORT_SECTIONS = re.compile(r"^(\.text|\.data|\.bss|\.idata\$[2-7])$")
MAP_MEMBERS_HEADING = "Archive member included to satisfy reference by file (symbol)"
MAP_SECTIONS_AFTER_MEMBERS = ("Discarded input sections", "Memory Configuration",
                              "Allocating common symbols", "Merging program properties")
PROGRAM_FORMATS = {"elf64-x86-64": "elf", "pei-x86-64": "pe"}


# A tab-separated table of packaging/, comments left out.
def table(name):
    return [line.split("\t") for line in (PACKAGING / name).read_text().splitlines()
            if line and not line.startswith("#")]


# The program's format; the files that put code into it: each archive member
# taken (archive, member) and each object loaded whole (object, None), as the
# map names them (a relative path from where the linker ran); every file the
# linker loaded; and whether link-time optimisation took part.
def read_map(map_path):
    if not map_path.is_file():
        raise Stop(f"no link map {map_path}")
    lines = map_path.read_text(errors="replace").splitlines()
    if lines and re.match(r"^\s*(VMA\s+LMA\s+)?(Address\s+)?Size\s+Align\s+Out\s+In\s+Symbol", lines[0]):
        raise Stop(f"{map_path} is a link map of LLVM's lld, which names no archive's members as "
                   "GNU ld does: the notices are derived from GNU ld's maps (programs linked "
                   "by GCC)")
    if "Linker script and memory map" not in lines:
        raise Stop(f"{map_path} is not a link map of GNU ld's layout in English, the one this "
                   "reads (a linker run in another language writes its headings translated: "
                   "link with LC_ALL=C)")
    files, loaded, in_members = [], [], False
    for line in lines:
        if line == MAP_MEMBERS_HEADING or line.startswith(MAP_SECTIONS_AFTER_MEMBERS):
            in_members = line == MAP_MEMBERS_HEADING
        elif in_members and line[:1] not in ("", " ", "\t") and ".a(" in line:
            # "ARCHIVE(MEMBER)", then the file that asked for it, on this line
            # or the next; the archive's path may hold spaces.
            at = line.find(".a(")
            files.append((line[:at + 2], line[at + 3:line.index(")", at)]))
        elif line.startswith("LOAD "):
            loaded.append(line[5:])
            if re.search(r"\.o(bj)?$", line):
                files.append((line[5:], None))
    if not any(member for _, member in files):
        raise Stop(f"{map_path} names no archive member: a link map of nothing linked in")
    output = [m[1] for m in map(re.compile(r"^OUTPUT\(.* (\S+)\)$").match, lines) if m]
    if not output or output[-1] not in PROGRAM_FORMATS:
        raise Stop(f"{map_path} names no program of a format this reads (its OUTPUT line: "
                   f"{output[-1] if output else 'none'})")
    # GNU ld says so of the symbols that a compiler's plugin resolved: the
    # objects that link-time optimisation hands the linker are written for
    # the link, and gone after it.
    optimised = any("(symbol from plugin)" in line for line in lines)
    return PROGRAM_FORMATS[output[-1]], list(dict.fromkeys(files)), loaded, optimised


# A path of the map, from where the linker ran: the program's folder or one
# above it (Ninja runs it at the top of the build). None for a file that is
# gone.
def located(path, map_path):
    start = map_path.absolute().parent
    folders = [Path("/")] if path.startswith("/") else [start, *start.parents]
    return next((str(folder / path) for folder in folders if (folder / path).exists()), None)


# For each object file: the sources its debugging information names (its
# compile units and the files of their lines, each a normalised path), and
# its sections, ELF and COFF alike.
def object_facts(objects):
    def sources(path):
        named = run(f"{LLVM}/llvm-dwarfdump", "--show-sources", path).splitlines()
        return [os.path.normpath(n) for n in named if n.endswith(SOURCE_SUFFIXES)]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        facts = {p: {"sources": s, "sections": []} for p, s in zip(objects, pool.map(sources, objects))}
    for line in run(f"{LLVM}/llvm-readobj", "--sections", *objects).splitlines() if objects else ():
        if line.startswith("File: "):
            sections = facts[line[6:]]["sections"]
        elif m := re.match(r"^\s*Name: (\S+) \(", line):
            sections.append(m[1])
    return facts


def is_import_stub(facts):
    return bool(facts["sections"]) and all(IMPORT_SECTIONS.match(s) for s in facts["sections"]) \
        and any(s.startswith(".idata$") for s in facts["sections"])


def describe(path, member):
    return f"{path}({member})" if member else path


def package_record(package):
    name, version, architecture, source, source_version, built_using = packages.fields(
        package, "Package", "Version", "Architecture", "source:Package", "source:Version",
        "Built-Using")
    record = {"package": name, "version": version, "architecture": architecture,
              "source": source, "source_version": source_version}
    # A package built from another's source, as mingw-w64's GCC is from
    # gcc-12's: that is the code linked in.
    if built_using.strip():
        match = re.fullmatch(r"(\S+) \(= (\S+)\)", built_using.strip())
        if not match:
            raise Stop(f"{package} is built using {built_using}: name which source is linked in")
        record.update(source=match[1], source_version=match[2],
                      packaged_as=f"{source} {source_version}")
    return record


def copyright_path(package):
    return Path(f"/usr/share/doc/{package}/copyright")


def machine_readable(package):
    try:
        with open(copyright_path(package)) as file:
            return Copyright(file, strict=False)
    except NotMachineReadableError:
        return None


# The full text of a licence or exception that no machine-readable copyright
# file gave, where licence-texts.tsv says.
def licence_text(identifier):
    for name, kind, path, *lines in table("licence-texts.tsv"):
        if name != identifier:
            continue
        text = (PACKAGING.parent / path if kind == "ours" else Path(path)).read_text()
        if kind == "section":
            text = text.splitlines()
            first = text.index(lines[0])
            last = next(i for i in range(first, len(text)) if lines[1] in text[i])
            text = "\n".join(text[first:last + 1]) + "\n"
        if not text.strip():
            raise Stop(f"no text for {identifier} in {path}")
        return text
    raise Stop(f"no text known for {identifier}: add it to packaging/licence-texts.tsv")


def identifiers(expression):
    return [token for token in re.split(r"[\s()]+", expression)
            if token and token not in ("AND", "OR", "WITH")]


# A Files stanza's licence text, and where it is: under its License field, or
# else in the stand-alone License paragraph of that name. No text, or
# stand-alone paragraphs of the name that differ, stop it.
def paragraph_text(copyright_file, where, stanza):
    synopsis = stanza.license.synopsis
    origin = f"the stanza Files: {' '.join(stanza.files)} of {where}"
    if stanza.license.text.strip():
        return stanza.license.text.rstrip("\n") + "\n", origin
    standalone = {tuple(paragraph.license.text.split()): paragraph.license.text
                  for paragraph in copyright_file.all_license_paragraphs()
                  if paragraph.license.synopsis == synopsis and paragraph.license.text.strip()}
    if len(standalone) != 1:
        raise Stop(f"{origin} puts its files under \"{synopsis}\" without its text, and " +
                   ("no stand-alone License paragraph of that name gives it" if not standalone else
                    "the stand-alone License paragraphs of that name give different ones"))
    return (standalone.popitem()[1].rstrip("\n") + "\n",
            f"the License: {synopsis} paragraph of {where}")


# Keeps a licence's text and where it is, in texts (licence: (text, origin)):
# the notices give each licence one text, so two that differ but for spacing
# stop it.
def keep_text(texts, licence, text, origin):
    if licence in texts and texts[licence][0].split() != text.split():
        raise Stop(f"two texts of {licence} differ, and the notices give each licence one: "
                   f"in {texts[licence][1]}, and in {origin}")
    texts.setdefault(licence, (text, origin))


# Each file of a package whose copyright file is machine-readable, under the
# licences of the stanzas its sources match; an import library's members
# under the stanza of its module-definition file.
def per_file_records(package, entry, files, facts, texts):
    library, root, import_definitions = entry
    copyright_file = machine_readable(package)
    if copyright_file is None:
        raise Stop(f"{copyright_path(package)} is not machine-readable: give {package} one "
                   "licence in packaging/licences.tsv instead")
    spdx = {row[1]: row[2] for row in table("licence-ids.tsv") if row[0] == package}
    # A stanza once for each source: an archive's members ask for the same
    # ones, and python3-debian tries every stanza.
    records, stanzas_of = [], {}
    for path, member, local in files:
        name, found = describe(path, member), facts[local]
        imported = not found["sources"] and is_import_stub(found) and import_definitions != "-"
        if imported:
            library_name = Path(path).name.removeprefix("lib").removesuffix(".a")
            stanzas = [(c, copyright_file.find_files_paragraph(c))
                       for c in import_definitions.replace("{}", library_name).split()]
            if len({id(stanza) for _, stanza in stanzas}) != 1:
                raise Stop(f"{name}, an import library's member, comes from a module-definition "
                           f"file that {copyright_path(package)} puts under different licences "
                           "depending on where it is: " + ", ".join(
                               f"{c} ({s.license.synopsis if s else 'none'})" for c, s in stanzas))
            stanzas = [(f"{Path(path).name}'s module-definition file", stanzas[0][1])]
        elif not found["sources"]:
            raise Stop(f"{name} names no source file it was built from (no debugging "
                       f"information), so {copyright_path(package)} cannot say its licence")
        elif outside := [s for s in found["sources"] if not s.startswith(root)]:
            raise Stop(f"{name} was built from {outside[0]}, outside {package}'s source tree "
                       f"({root}): check packaging/copyright-files.tsv")
        else:
            for source in found["sources"]:
                if source not in stanzas_of:
                    stanzas_of[source] = copyright_file.find_files_paragraph(source[len(root):])
            stanzas = [(s[len(root):], stanzas_of[s]) for s in found["sources"]]
        # Each licence once, with the sources under it and their copyright.
        licences = {}
        for source, stanza in stanzas:
            if stanza is None:
                raise Stop(f"{name}: its source {source} matches no stanza of "
                           f"{copyright_path(package)}")
            if stanza.license.synopsis not in spdx:
                raise Stop(f"{copyright_path(package)} puts {source} ({name}) under "
                           f"\"{stanza.license.synopsis}\", which has no SPDX identifier in "
                           "packaging/licence-ids.tsv: add one")
            identifier = spdx[stanza.license.synopsis]
            keep_text(texts, identifier,
                      *paragraph_text(copyright_file, copyright_path(package), stanza))
            licence = licences.setdefault(identifier, {"licence": identifier, "copyright": [],
                                                       "sources": []})
            licence["copyright"] += [line.strip() for line in (stanza.copyright or "").splitlines()
                                     if line.strip() and line.strip() not in licence["copyright"]]
            licence["sources"] += [] if imported else [source]
        records.append(file_record(path, member, list(licences.values()), imported))
    return library, records


def one_licence_records(package, row, files):
    library, licence, evidence, start, covered = row
    if machine_readable(package) is not None:
        raise Stop(f"{copyright_path(package)} is machine-readable: list {package} in "
                   "packaging/copyright-files.tsv, to be read file by file")
    patterns = covered.split()
    for path, member, _ in files:
        name = describe(Path(path).name, member)
        if not any(fnmatch.fnmatchcase(name, p) for p in patterns if p[0] != "!") or \
                any(fnmatch.fnmatchcase(name, p[1:]) for p in patterns if p[0] == "!"):
            raise Stop(f"{describe(path, member)}: packaging/licences.tsv gives {package}'s one "
                       f"licence to {covered} only: find this file's licence in its source and "
                       "say it there")
    text = copyright_path(package).read_text()
    if evidence not in text or start not in text:
        raise Stop(f"{copyright_path(package)} no longer holds \"{evidence}\" and a copyright "
                   f"statement beginning \"{start}\": check {package} in packaging/licences.tsv")
    # The copyright statement, from where it begins to the end of its
    # paragraph, on one line.
    statement = " ".join(text[text.find(start):].split("\n\n", 1)[0].split())
    return library, [file_record(path, member, [{"licence": licence, "copyright": [statement],
                                                 "sources": []}]) for path, member, _ in files]


def file_record(path, member, licences, imported=False):
    return {"archive": Path(path).name if member else None, "file": member or Path(path).name,
            "import": imported, "licences": licences}


def derive(map_path):
    program, files, loaded, optimised = read_map(map_path)
    per_file = {row[0]: row[1:] for row in table("copyright-files.tsv")}
    one_licence = {row[0]: row[1:] for row in table("licences.tsv")}
    build = next((f for f in map_path.resolve().parents if (f / "CMakeCache.txt").is_file()), None)
    where = {path: located(path, map_path) for path in dict.fromkeys(p for p, _ in files)}
    # One question of dpkg for every file the map names: what was linked in,
    # and what else the linker read (start files, shared libraries and their
    # linker scripts), which BUILDINFO.txt names too.
    read = [path for path in loaded if path.startswith("/")]
    held = packages.owners(list(dict.fromkeys([w for w in where.values() if w] + read)))
    owner = {(path, member): held[where[path]] if where[path] else [] for path, member in files}
    with tempfile.TemporaryDirectory() as scratch:
        # Each file as it is on disk: each archive's members taken out into a
        # folder of their own.
        local = {f: where[f[0]] for f in files}
        for index, archive in enumerate(sorted({where[p] for p, m in files if m and where[p]})):
            members = [f for f in files if f[1] and where[f[0]] == archive]
            Path(scratch, str(index)).mkdir()
            subprocess.run([f"{LLVM}/llvm-ar", "x", archive, *sorted({m for _, m in members})],
                           cwd=Path(scratch, str(index)), check=True, env=packages.C_LOCALE)
            local.update({f: str(Path(scratch, str(index), f[1])) for f in members})
        # The sources of what no package holds say whose it is; those of a
        # package read file by file, each file's licence.
        facts = object_facts(sorted({local[f] for f in files if local[f] and (
            not owner[f] or owner[f][0].split(":")[0] in per_file)}))
        unheld = [f for f in files if not owner[f] and local[f] and facts[local[f]]["sources"]]
        of_sources = packages.owners(sorted({s for f in unheld for s in facts[local[f]]["sources"]}))
        for f in unheld:
            sources_held = [of_sources[s] for s in facts[local[f]]["sources"]]
            owner[f] = sorted({h for held_by in sources_held for h in held_by})
            if owner[f] and (len(owner[f]) > 1 or not all(sources_held)):
                raise Stop(f"{describe(*f)} was built from sources of {', '.join(owner[f])} and "
                           "others: whose it is cannot be told")
        for (path, member), holders in owner.items():
            if len(holders) > 1:
                raise Stop(f"dpkg says {', '.join(holders)} hold {path}: which of them holds the "
                           "file linked in cannot be told")
            # This project's own: built in its build folder, or by link-time
            # optimisation for this link (from the objects and members that
            # the map names, each with its own notice), gone after it.
            ours = not path.startswith("/") or build and Path(path).resolve().is_relative_to(
                build) or where[path] is None and optimised
            if not holders and not ours:
                raise Stop(f"no notice for {describe(path, member)}: no Debian package holds it "
                           "or the source it was built from")
        records, texts = [], {}
        # By name, then architecture: "libc6-dev:amd64" after "libc6".
        for dpkg_name in sorted({o[0] for o in owner.values() if o}, key=lambda n: n.split(":")):
            package_files = [(*f, local[f]) for f in files if owner[f] == [dpkg_name]]
            record = package_record(dpkg_name)
            package = record["package"]
            if package in per_file:
                library, members = per_file_records(package, per_file[package], package_files,
                                                    facts, texts)
            elif package in one_licence:
                library, members = one_licence_records(package, one_licence[package], package_files)
            else:
                raise Stop(f"no licence known for {package}, which {map_path} links in: add it "
                           "to packaging/licences.tsv or packaging/copyright-files.tsv, from "
                           f"{copyright_path(package)}")
            record.update(library=library,
                          files=sorted(members, key=lambda m: (m["archive"] or "", m["file"])),
                          licence=" AND ".join(sorted({l["licence"] for m in members
                                                       for l in m["licences"]})))
            records.append(record)
    for identifier in sorted({i for p in records for i in identifiers(p["licence"])} - set(texts)):
        texts[identifier] = (licence_text(identifier), "packaging/licence-texts.tsv")
    return {"format": program, "packages": records,
            "needs": needed_libraries(map_path) if program == "elf" else None,
            "read": sorted({h for held_by in [*(held[p] for p in read), *owner.values()]
                            for h in held_by}, key=lambda n: n.split(":")),
            "texts": {identifier: text for identifier, (text, _) in texts.items()}}


# The shared libraries an ELF program needs at run time and does not contain,
# as it names them, none for a static one, and their Debian packages, each
# with the oldest version that has every symbol the program takes from it
# and any package that would do instead: dpkg-shlibdeps reads that from the
# packages' symbols and shlibs files, for a package being built, whose
# control file an empty one stands for. Its libraries are the system's, not
# those of the caller's LD_LIBRARY_PATH: it runs with nothing of the
# environment but the PATH and dpkg's database.
def needed_libraries(map_path):
    binary = map_path.with_suffix("")
    if not binary.is_file():
        raise Stop(f"{binary} is not beside its link map: what it needs from the system is "
                   "read from it")
    (dynamic,) = json.loads(run(f"{LLVM}/llvm-readobj", "--elf-output-style=JSON",
                                "--needed-libs", str(binary)))
    if not dynamic["NeededLibraries"]:
        return None
    environment = {n: v for n, v in packages.C_LOCALE.items() if n in ("PATH", "DPKG_ADMINDIR")}
    with tempfile.TemporaryDirectory() as folder:
        Path(folder, "debian").mkdir()
        Path(folder, "debian", "control").touch()
        answer = subprocess.run(["dpkg-shlibdeps", "-O", str(binary.resolve())], cwd=folder,
                                capture_output=True, text=True, env=dict(environment, LC_ALL="C"))
    if answer.returncode != 0:
        raise Stop(f"dpkg-shlibdeps cannot say what {binary} needs: "
                   f"{' '.join(answer.stderr.split())}")
    architecture = run("dpkg", "--print-architecture").strip()
    needs = []
    for group in PkgRelation.parse_relations(answer.stdout.strip().removeprefix("shlibs:Depends=")):
        first = group[0]
        if first["version"] and first["version"][0] != ">=":
            raise Stop(f"dpkg-shlibdeps says {binary} needs {first['name']} "
                       f"({' '.join(first['version'])}), which the notices cannot give as the "
                       "oldest version that will do")
        needs.append({"package": first["name"], "or": [other["name"] for other in group[1:]],
                      "architecture": architecture,
                      "version": first["version"][1] if first["version"] else None})
    return {"files": dynamic["NeededLibraries"], "packages": needs}


# A paragraph of the notices, its lines after the first indented more.
def wrap(text, indent):
    return textwrap.fill(text, width=80, initial_indent=indent, subsequent_indent=indent + "  ",
                         break_on_hyphens=False, break_long_words=False)


def write(title, licence_file, source, name, derived):
    out = [f"Third-party notices: {title}", ""]
    out += textwrap.wrap(
        "Each program below contains code of the libraries listed under it, linked in "
        "statically, each under the licence named there as an SPDX expression; the exact "
        "source of each is the Debian source package named, at the version named. Then each "
        "licence, once: the copyright that it covers, which files of each library, and its "
        "full text. hello's own code is under the MIT licence, in " + licence_file + " beside "
        "this file; " + source, width=80, break_on_hyphens=False)
    out += ["", f"{name} contains:"]
    # Each licence: the copyright lines it covers, and by library the files
    # under it.
    covered = {}
    for package in derived["packages"]:
        origin = f"{package['source']} {package['source_version']}"
        packaged_as = f" (as packaged in {package['packaged_as']})" if "packaged_as" in package else ""
        out += [f"  {package['library']}", wrap(f"licence (SPDX): {package['licence']}", "    "),
                wrap(f"source (Debian source package, version): {origin}{packaged_as}", "    ")]
        for file in package["files"]:
            for licence in file["licences"]:
                entry = covered.setdefault(licence["licence"], {"copyright": {}, "files": {}})
                entry["copyright"].update(dict.fromkeys(licence["copyright"]))
                entry["files"].setdefault((package["library"], origin), []).append((file, licence))
    if derived["needs"]:
        needed = [" or ".join([need["package"], *need["or"]]) +
                  (f", version {need['version']} or later" if need["version"] else "")
                  for need in derived["needs"]["packages"]]
        *files, last = derived["needs"]["files"]
        out += ["", wrap("It uses, linked dynamically and not contained in it, the system's "
                         f"{' and '.join(filter(None, [', '.join(files), last]))} (Debian "
                         f"package{'s' if len(needed) > 1 else ''} {'; '.join(needed)}).", "  ")]
    printed = set()
    for licence in sorted(covered):
        out += ["", f"==== {licence}", "", "Copyright:"]
        out += [wrap(line, "  ") for line in covered[licence]["copyright"]]
        for (library, origin), files in covered[licence]["files"].items():
            out += ["", wrap(f"It covers these files of {library} ({origin}), in {name}:", "")]
            out += file_lines(files)
        for identifier in [i for i in identifiers(licence) if i not in printed]:
            printed.add(identifier)
            out += ["", f"---- {identifier}", "", derived["texts"][identifier].rstrip("\n")]
    return "\n".join(out) + "\n"


# The files linked in under one licence, an archive a paragraph, with the
# sources of theirs it covers; the members of an import library counted, as
# their names say nothing.
def file_lines(files):
    lines, archives = [], {}
    for file, licence in files:
        archives.setdefault(file["archive"], []).append((file, licence))
    for archive, members in archives.items():
        stubs = [file for file, _ in members if file["import"]]
        code = [(file, licence) for file, licence in members if not file["import"]]
        if stubs:
            lines.append(wrap(f"{archive}: the import table of "
                              f"{archive.removeprefix('lib').removesuffix('.a')}.dll, "
                              f"{len(stubs)} members made from its module-definition file", "  "))
        if code:
            names = ", ".join(file["file"] for file, _ in code)
            lines.append(wrap(f"{archive}: {names}" if archive else names, "  "))
            sources = [source for _, licence in code for source in licence["sources"]]
            if sources:
                lines.append(wrap("built from " + ", ".join(dict.fromkeys(sources)), "    "))
    return lines


# Off Debian, or without a package the notices are derived with, what is
# missing, for a line of its own and a status of its own, which the build
# tells from a derivation that stops.
def unavailable():
    database = Path(os.environ.get("DPKG_ADMINDIR", "/var/lib/dpkg")) / "status"
    off_debian = "derive them on Debian"
    for missing, what, remedy in (
            (not (shutil.which("dpkg-query") and shutil.which("dpkg")), "no dpkg on the PATH",
             off_debian),
            (not database.is_file(), f"no dpkg database ({database})", off_debian),
            (Copyright is None, "no Python module debian", "install Debian's python3-debian"),
            (not shutil.which("dpkg-shlibdeps"), "no dpkg-shlibdeps on the PATH",
             "install Debian's dpkg-dev"),
            (not os.access(f"{LLVM}/llvm-dwarfdump", os.X_OK), f"no {LLVM}/llvm-dwarfdump",
             "install Debian's llvm-22")):
        if missing:
            return (f"the notices are derived from Debian's package database, and this system "
                    f"has {what}: {remedy}")
    return None


def document(kind, folder, program, version_h):
    defined = dict(re.findall(r'^#define HELLO_(VERSION|COMMIT) "(.*)"$',
                              Path(version_h).read_text(), re.M))
    version, commit = defined["VERSION"], defined["COMMIT"]
    name, title, licence_file = {
        "linux": ("bin/hello", f"hello {version}, Linux x86-64", "LICENSE"),
        "windows": ("hello.exe", f"hello {version}, Windows x86-64", "LICENSE.txt"),
        "conformance": ("conformance_test.exe", f"hello {version} conformance test, Windows "
                        "x86-64", "LICENSE.txt")}[kind]
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for made in (".made", "THIRD-PARTY-NOTICES.txt", "derived.json", "notices-missing.txt"):
        (folder / made).unlink(missing_ok=True)
    try:
        if missing := unavailable():
            raise Stop(missing)
        derived = derive(Path(f"{program}.map"))
        notices = write(title, licence_file, f"its source is hello {version}, commit {commit}: "
                        f"hello-{version}-source.tar.gz where the release is published, or the "
                        "hello repository at that commit.", name, derived)
    # Whatever stops it, the build goes on, and says why.
    except Exception as stop:  # pylint: disable=broad-except
        why = str(stop) if isinstance(stop, Stop) else f"scripts/notices.py failed: {stop!r}"
        (folder / "notices-missing.txt").write_text(why + "\n")
        print(f"hello: no THIRD-PARTY-NOTICES.txt for {name}, which cmake --install installs "
              "only if configured with -DHELLO_INSTALL_WITHOUT_NOTICES=ON: " + why,
              file=sys.stderr)
    else:
        with open(folder / "THIRD-PARTY-NOTICES.txt", "w",
                  newline="\n" if kind == "linux" else "\r\n") as file:
            file.write(notices)
        (folder / "derived.json").write_text(json.dumps(derived, indent=1, sort_keys=True) + "\n")
        # The stamp, last, for notices made: where they could not be, the
        # next build tries again, once what was missing may be there.
        (folder / ".made").touch()


if __name__ == "__main__":
    if sys.argv[1:2] == ["document"] and len(sys.argv) == 6:
        document(*sys.argv[2:])
    elif sys.argv[1:2] == ["derive"] and len(sys.argv) == 3:
        if missing := unavailable():
            print(f"notices: {missing}", file=sys.stderr)
            sys.exit(os.EX_UNAVAILABLE)
        try:
            print(json.dumps(derive(Path(sys.argv[2])), indent=1, sort_keys=True))
        except Stop as stop:
            sys.exit(f"notices: {stop}")
    else:
        sys.exit("usage: scripts/notices.py derive MAP\n"
                 "       scripts/notices.py document linux|windows|conformance FOLDER PROGRAM VERSION_H")
