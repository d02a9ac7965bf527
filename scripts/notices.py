#!/usr/bin/python3
"""The licence notices of what a program links in, derived from its link map
(GNU ld's -Map, which the build writes beside each program as PROGRAM.map):

  scripts/notices.py derive MAP
      What the program links in from outside this project, as JSON: each
      Debian package it takes files from, and each of those files (an object,
      or an archive's member) with the source it was built from, its licence
      as an SPDX identifier and the copyright that covers it; and, for an ELF
      program, the shared libraries it needs and does not contain.
  scripts/notices.py write --title TITLE --licence-file NAME --source TEXT NAME=DERIVED...
      The THIRD-PARTY-NOTICES.txt of the programs NAME, from what `derive`
      wrote of each: a table of the libraries each links in, then each
      licence once, with the copyright it covers, which files fall under it,
      and its full text.
  scripts/notices.py lookup COPYRIGHT_FILE PATH...
      For each path, the licence and the copyright of the stanza of a
      machine-readable copyright file that governs it, tab-separated.

A package whose Debian copyright file is machine-readable is read file by
file (packaging/copyright-files.tsv says how a source path maps into it, and
packaging/licence-ids.tsv gives the SPDX identifier of each licence it
names); any other package has one licence (packaging/licences.tsv). A file
linked in that no package accounts for, a file without a source path or whose
path no stanza matches, a licence without an identifier or without its text,
two texts of one licence that differ: each stops it, naming what is missing.
A program must not ship without its notices.

`derive` and `lookup` read Debian's package database, through dpkg,
python3-debian and python3-pyelftools: on a system without them, they say
so in one line and end with status 69 (sysexits' EX_UNAVAILABLE), not the
status 1 of a derivation that stops.
"""
import argparse
import fnmatch
import functools
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
from pathlib import Path

try:
    from debian.copyright import Copyright, NotMachineReadableError
    from elftools.dwarf.dwarfinfo import DebugSectionDescriptor, DWARFInfo, DwarfConfig
    from elftools.elf.elffile import ELFFile
    MISSING_MODULE = None
except ImportError as missing:
    MISSING_MODULE = missing.name.split(".")[0]

TOP = Path(__file__).resolve().parent.parent
PACKAGING = TOP / "packaging"
# Every tool whose output is read here speaks this one language.
C_LOCALE = dict(os.environ, LC_ALL="C")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".S", ".s", ".asm")
# An import library's members carry a jump and the import tables, no code of
# their own: sections of these names only.
IMPORT_SECTIONS = re.compile(r"^(\.text|\.data|\.bss|\.idata\$[2-7])$")


class Stop(Exception):
    pass


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=C_LOCALE).stdout


def table(name):
    """A tab-separated table of packaging/, comments left out."""
    rows = []
    for line in (PACKAGING / name).read_text().splitlines():
        if line and not line.startswith("#"):
            rows.append(line.split("\t"))
    return rows


# --- The link map -----------------------------------------------------------

MAP_FIRST_LINE = "Archive member included to satisfy reference by file (symbol)"
MAP_SECTIONS_AFTER_MEMBERS = ("Discarded input sections", "Memory Configuration",
                              "Allocating common symbols", "Merging program properties")


def linked_files(map_path, lines):
    """The files outside the project that put code into the program: each
    archive member taken (archive, member), and each object file loaded whole
    (object, None). Relative paths are the project's own."""
    if lines and re.match(r"^\s*(VMA\s+LMA\s+)?(Address\s+)?Size\s+Align\s+Out\s+In\s+Symbol", lines[0]):
        raise Stop(f"{map_path} is a link map of LLVM's lld, which names no archive's members as "
                   "GNU ld does: the notices are derived from GNU ld's maps (programs linked "
                   "by GCC)")
    if not lines or lines[0] != MAP_FIRST_LINE or "Linker script and memory map" not in lines:
        raise Stop(f"{map_path} is not a link map of GNU ld's layout in English, the one this "
                   "reads (a linker run in another language writes its headings translated: "
                   "link with LC_ALL=C)")
    files = []
    in_members = False
    for line in lines:
        if line == MAP_FIRST_LINE:
            in_members = True
        elif line.startswith(MAP_SECTIONS_AFTER_MEMBERS):
            in_members = False
        elif in_members and line[:1] not in ("", " ", "\t"):
            # "ARCHIVE(MEMBER)", then the file that asked for it, on this line
            # or the next; the archive's path may hold spaces.
            at = line.find(".a(")
            if at > 0:
                member = line[at + 3:line.index(")", at)]
                files.append((line[:at + 2], member))
        elif line.startswith("LOAD ") and re.search(r"\.o(bj)?$", line):
            files.append((line[5:], None))
    if not any(member for _, member in files):
        raise Stop(f"{map_path} names no archive member: a link map of nothing linked in")
    return list(dict.fromkeys(f for f in files if f[0].startswith("/")))


# Each format a program may have: what this calls it, and the Debian
# architecture of the packages that hold what such a program links in, where
# dpkg may hold them for several. A Windows program's come from packages of
# no architecture of their own (mingw-w64's, `all`), or of the cross
# compiler, which has one.
PROGRAM_FORMATS = {"elf64-x86-64": ("elf", "amd64"), "pei-x86-64": ("pe", None)}


def program_format(map_path, lines):
    """The program's format, as its map's OUTPUT line names it, and the
    architecture of its libraries' packages; an ELF program must be beside
    its map, as what it needs from the system is read from it."""
    output = [m[1] for m in map(re.compile(r"^OUTPUT\(.* (\S+)\)$").match, lines) if m]
    if not output or output[-1] not in PROGRAM_FORMATS:
        raise Stop(f"{map_path} names no program of a format this reads (its OUTPUT line: "
                   f"{output[-1] if output else 'none'})")
    program, architecture = PROGRAM_FORMATS[output[-1]]
    if program == "elf" and not map_path.with_suffix("").is_file():
        raise Stop(f"{map_path.with_suffix('')} is not beside its link map: what it needs from "
                   "the system is read from it")
    return program, architecture


# --- Debian packages ----------------------------------------------------------

def dpkg_search(paths):
    """dpkg's answer to which packages hold each path (each as dpkg names
    it, "libc6-dev:amd64" where it may be installed for several
    architectures), and the diversions of those paths: (from, to, by whom,
    None for a local one), by each path they concern."""
    answer = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True,
                            env=C_LOCALE).stdout
    holders, diversions = {}, {}
    for line in answer.splitlines():
        # "diversion by P from: A" then "diversion by P to: B"; for a local
        # one, "local diversion from: A" and so on.
        diversion = re.fullmatch(r"(?:diversion by (\S+)|local diversion) (from|to): (.*)", line)
        if diversion and diversion[2] == "from":
            source = diversion[3]
        elif diversion:
            diversions[source] = diversions[diversion[3]] = (source, diversion[3], diversion[1])
        else:
            # "a:amd64, a:i386: PATH"; no package's name holds ": ".
            packages, _, path = line.partition(": ")
            holders[path] = packages.split(", ")
    return holders, diversions


def owners(paths, architecture):
    """The Debian package of each path, as dpkg names it, or None: of those
    that hold it, the one of the architecture given, where several do.
    Where a path is diverted, its package is the one whose file is there:
    at the diversion's source, the diverting package's; at its target,
    those of the others that hold the source. dpkg may know a path without
    /usr, where /lib is a link. In one question, or two where a target is
    asked for: each reads dpkg's whole database."""
    real = {path: os.path.realpath(path) for path in paths}
    asked = sorted({p for r in real.values() for p in (r, r.removeprefix("/usr"))})
    holders, diversions = dpkg_search(asked)
    # A target's file is listed at its diversion's source.
    sources = {diversions[p][0] for p in asked if p in diversions and diversions[p][1] == p}
    sources -= holders.keys()
    if sources:
        holders.update(dpkg_search(sorted(sources))[0])

    def owner(path):
        candidates = holders.get(path, [])
        if path in diversions:
            source, _, by = diversions[path]
            diverting = [p for p in holders.get(source, []) if p.split(":")[0] == by]
            candidates = diverting if path == source else [
                p for p in holders.get(source, []) if p not in diverting]
        if len(candidates) > 1:
            ours = [p for p in candidates if architecture and p.endswith(f":{architecture}")]
            if len(ours) != 1:
                raise Stop(f"dpkg says {', '.join(candidates)} hold {path}: which of them holds "
                           "the file linked in cannot be told")
            candidates = ours
        return candidates[0] if candidates else None
    return {path: owner(r) or owner(r.removeprefix("/usr")) for path, r in real.items()}


def dpkg_fields(package, *fields):
    """Fields of an installed package, from dpkg; named as dpkg names it,
    with its architecture where it may be installed for several, as then
    dpkg answers for each."""
    answer = run("dpkg-query", "-W", "-f=" + "\t".join(f"${{{f}}}" for f in fields) + "\n",
                 package).splitlines()
    if len(answer) != 1:
        raise Stop(f"dpkg-query -W {package} answers for {len(answer)} packages: name which")
    return answer[0].split("\t")


def package_record(package):
    name, version, architecture, source, source_version, built_using = dpkg_fields(
        package, "Package", "Version", "Architecture", "source:Package", "source:Version",
        "Built-Using")
    record = {"package": name, "version": version, "architecture": architecture,
              "source": source, "source_version": source_version}
    # A package built from another's source, as mingw-w64's GCC is from
    # gcc-12's: that is the code linked in.
    if built_using.strip():
        using = [u.strip() for u in built_using.split(",")]
        match = re.fullmatch(r"(\S+) \(= (\S+)\)", using[0])
        if len(using) != 1 or not match:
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


# --- Where each file came from ------------------------------------------------

def cmake_build_folder(path):
    folder = Path(os.path.realpath(path)).parent
    while folder != folder.parent:
        if (folder / "CMakeCache.txt").is_file():
            return folder
        folder = folder.parent
    return None


def built_here_sources(archive):
    """For an archive built here by CMake (GoogleTest for Windows), each
    member's source file, as the build's dependency information pairs them."""
    folder = cmake_build_folder(archive)
    if folder is None:
        return {}
    target = Path(archive).name.removeprefix("lib").removesuffix(".a")
    info = folder / "CMakeFiles" / f"{target}.dir" / "DependInfo.cmake"
    if not info.is_file():
        return {}
    sources = {}
    for source, obj in re.findall(r'^\s*"([^"]+)" "([^"]+)" "\w+"', info.read_text(), re.M):
        sources[Path(obj).name] = source
    return sources


# The sections of DWARF that name a compile unit and the files of its lines.
DWARF_SECTIONS = ("info", "abbrev", "str", "line", "line_str")
COFF_X86_64 = 0x8664
# A 32-bit offset into a section: what DWARF's references from one of its
# sections into another are, in a COFF object.
COFF_SECREL = 0x000B


def coff_sections(name, data):
    """An x86-64 COFF object's section names, and the contents of its DWARF
    sections by name, with their references into each other resolved as a
    linker resolves them."""
    machine, count, _, symbols, symbol_count, optional_size, _ = struct.unpack_from("<HHIIIHH",
                                                                                     data)
    if machine != COFF_X86_64:
        raise Stop(f"{name} is neither an ELF object nor an x86-64 COFF one")
    strings = symbols + 18 * symbol_count
    names, dwarf = [], {}
    for header in range(20 + optional_size, 20 + optional_size + 40 * count, 40):
        section, size, start, relocations, relocation_count = struct.unpack_from(
            "<8s8xIII4xH6x", data, header)
        section = section.rstrip(b"\0").decode()
        if section.startswith("/"):  # a long name, in the string table
            at = strings + int(section[1:])
            section = data[at:data.index(b"\0", at)].decode()
        names.append(section)
        if section.removeprefix(".debug_") not in DWARF_SECTIONS:
            continue
        contents = bytearray(data[start:start + size])
        for relocation in range(relocations, relocations + 10 * relocation_count, 10):
            offset, symbol, kind = struct.unpack_from("<IIH", data, relocation)
            if kind == COFF_SECREL:
                (value,) = struct.unpack_from("<I", data, symbols + 18 * symbol + 8)
                struct.pack_into("<I", contents, offset,
                                 struct.unpack_from("<I", contents, offset)[0] + value)
        dwarf[section] = bytes(contents)
    return names, dwarf


def coff_dwarf(dwarf):
    """pyelftools' reader of DWARF, over a COFF object's sections."""
    def section(name):
        data = dwarf.get(f".debug_{name}")
        return None if data is None else DebugSectionDescriptor(io.BytesIO(data), f".debug_{name}",
                                                                0, len(data), 0)
    sections = {f"debug_{name}_sec": section(name) for name in DWARF_SECTIONS}
    return DWARFInfo(DwarfConfig(little_endian=True, machine_arch="x64", default_address_size=8),
                     debug_aranges_sec=None, debug_frame_sec=None, eh_frame_sec=None,
                     debug_loc_sec=None, debug_ranges_sec=None, debug_pubtypes_sec=None,
                     debug_pubnames_sec=None, debug_addr_sec=None, debug_str_offsets_sec=None,
                     debug_loclists_sec=None, debug_rnglists_sec=None, debug_sup_sec=None,
                     gnu_debugaltlink_sec=None, **sections)


def object_facts(path):
    """What an object file's debugging information says of it (pyelftools
    reads an ELF object's; of a COFF one, the Windows programs', it reads the
    DWARF sections given it): the name of its first compile unit, the source
    files its code's lines are in (those of the unit and any file it
    includes), in the order they come; and its sections' names."""
    data = Path(path).read_bytes()
    if data.startswith(b"\x7fELF"):
        elf = ELFFile(io.BytesIO(data))
        sections = [section.name for section in elf.iter_sections()]
        dwarf = elf.get_dwarf_info() if elf.has_dwarf_info() else None
    else:
        sections, found = coff_sections(path, data)
        dwarf = coff_dwarf(found) if ".debug_info" in found else None
    unit, lines_in = None, {}
    for compile_unit in dwarf.iter_CUs() if dwarf else ():
        name = compile_unit.get_top_DIE().attributes.get("DW_AT_name")
        if unit is None and name:
            unit = os.fsdecode(name.value)
        program = dwarf.line_program_for_CU(compile_unit)
        if program is None:
            continue
        header = program.header
        # DWARF 5 counts files and folders from 0, the unit's own; earlier
        # versions from 1, 0 being the unit's folder, which has no entry. A
        # file in that folder is named relative to it, as the unit is.
        first = 0 if header.version >= 5 else 1
        for index in dict.fromkeys(e.state.file for e in program.get_entries() if e.state):
            entry = header.file_entry[index - first]
            file = os.fsdecode(entry.name)
            if entry.dir_index > 0 and not file.startswith("/"):
                file = f"{os.fsdecode(header.include_directory[entry.dir_index - first])}/{file}"
            lines_in.setdefault(file)
    return {"unit": unit, "lines_in": list(lines_in), "sections": sections}


def is_import_stub(facts):
    sections = facts["sections"]
    return bool(sections) and all(IMPORT_SECTIONS.match(s) for s in sections) and \
        any(s.startswith(".idata$") for s in sections)


def describe(path, member):
    return f"{path}({member})" if member else path


def file_record(path, member, licences, imported=False):
    """A file linked in, as derived: an archive's member or an object, and
    its licences."""
    return {"archive": Path(path).name if member else None, "file": member or Path(path).name,
            "import": imported, "licences": licences}


# --- Licences -------------------------------------------------------------------

def covers(patterns, name, member):
    """Whether a one-licence row's file patterns take in a file: an object
    by its name, an archive's member as ARCHIVE(MEMBER)."""
    name = f"{name}({member})" if member else name
    return any(fnmatch.fnmatchcase(name, p) for p in patterns if not p.startswith("!")) and \
        not any(fnmatch.fnmatchcase(name, p[1:]) for p in patterns if p.startswith("!"))


def copyright_statement(package, start):
    """The copyright statement of a copyright file that is not machine-readable:
    from where it begins to the end of its paragraph, on one line."""
    text = copyright_path(package).read_text()
    at = text.find(start)
    if at < 0:
        raise Stop(f"{copyright_path(package)} has no copyright statement beginning "
                   f"\"{start}\": check {package} in packaging/licences.tsv")
    paragraph = text[at:].split("\n\n", 1)[0]
    return " ".join(paragraph.split())


def licence_text(identifier):
    """The full text of a licence or exception that no machine-readable
    copyright file gave, where licence-texts.tsv says."""
    for row in table("licence-texts.tsv"):
        if row[0] != identifier:
            continue
        kind, path = row[1], row[2]
        if kind == "file":
            text = Path(path).read_text()
        elif kind == "ours":
            text = (TOP / path).read_text()
        elif kind == "section":
            lines = Path(path).read_text().splitlines()
            first = lines.index(row[3])
            last = next(i for i in range(first, len(lines)) if row[4] in lines[i])
            text = "\n".join(lines[first:last + 1]) + "\n"
        else:
            raise Stop(f"packaging/licence-texts.tsv: {identifier}: no such kind {kind}")
        if not text.strip():
            raise Stop(f"no text for {identifier} in {path}")
        return text
    raise Stop(f"no text known for {identifier}: add it to packaging/licence-texts.tsv")


def identifiers(expression):
    return [token for token in re.split(r"[\s()]+", expression)
            if token and token not in ("AND", "OR", "WITH")]


def paragraph_text(copyright_file, where, stanza):
    """A Files stanza's licence text, and where it is: under its License
    field, or else in the stand-alone License paragraph of that name. No
    text, or stand-alone paragraphs of the name that differ, stop it."""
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


def keep_text(texts, licence, text, origin):
    """Keeps a licence's text and where it is, in texts (licence: (text,
    origin)): the notices give each licence one text, so two that differ
    but for spacing stop it."""
    if licence in texts and texts[licence][0].split() != text.split():
        raise Stop(f"two texts of {licence} differ, and the notices give each licence one: "
                   f"in {texts[licence][1]}, and in {origin}")
    texts.setdefault(licence, (text, origin))


@functools.cache
def stanza_for(copyright_file, path):
    """The Files stanza that governs a path: of those whose globs match it,
    the last, as the format has it. Each path once: an import library's
    members all ask for the same, and python-debian tries every stanza."""
    return copyright_file.find_files_paragraph(path)


def lookup(copyright_path_given, paths):
    with open(copyright_path_given) as file:
        copyright_file = Copyright(file, strict=False)
    lines, texts = [], {}
    for path in paths:
        stanza = stanza_for(copyright_file, path)
        if stanza is None:
            raise Stop(f"{path} matches no stanza of {copyright_path_given}")
        keep_text(texts, stanza.license.synopsis,
                  *paragraph_text(copyright_file, copyright_path_given, stanza))
        lines.append(f"{path}\t{stanza.license.synopsis}\t{' / '.join(stanza.copyright.splitlines())}")
    return "\n".join(lines) + "\n"


def derive_per_file(package, entry, files, copyright_file, built_here):
    """Each file of a package with a machine-readable copyright file, under
    the licence of the stanza its source matches; built_here gives the
    sources of the members of archives built here."""
    library, root, import_definitions = entry
    spdx = {row[1]: row[2] for row in table("licence-ids.tsv") if row[0] == package}
    records, texts = [], {}
    with tempfile.TemporaryDirectory() as scratch:
        # Each archive's members, taken out once, into a folder of their own.
        local = {}
        by_archive = {}
        for path, member in files:
            if member:
                by_archive.setdefault(path, []).append(member)
            else:
                local[(path, None)] = path
        for index, (archive, members) in enumerate(sorted(by_archive.items())):
            folder = Path(scratch) / str(index)
            folder.mkdir()
            subprocess.run(["ar", "x", os.path.realpath(archive), *sorted(set(members))],
                           cwd=folder, check=True, env=C_LOCALE)
            for member in members:
                local[(archive, member)] = str(folder / member)
        facts = {file: object_facts(file) for file in set(local.values())}

        for path, member in files:
            name = describe(path, member)
            found = facts[local[(path, member)]]
            if found["unit"]:
                sources = [found["unit"]] + [s for s in found["lines_in"] if s.startswith(root)
                                              and s.endswith(SOURCE_SUFFIXES)]
                candidates = None
            elif member and member in built_here.get(path, {}):
                sources = [built_here[path][member]]
                candidates = None
            elif is_import_stub(found) and import_definitions != "-":
                library_name = Path(path).name.removeprefix("lib").removesuffix(".a")
                candidates = [c.replace("{}", library_name) for c in import_definitions.split()]
                sources = None
            else:
                raise Stop(f"{name} names no source file it was built from (no debugging "
                           f"information), so {copyright_path(package)} cannot say its licence")

            if candidates is None:
                relative = []
                for source in dict.fromkeys(sources):
                    if not source.startswith(root):
                        raise Stop(f"{name} was built from {source}, outside {package}'s "
                                   f"source tree ({root}): check packaging/copyright-files.tsv")
                    relative.append(source[len(root):])
                stanzas = [(source, stanza_for(copyright_file, source)) for source in relative]
            else:
                stanzas = [(c, stanza_for(copyright_file, c)) for c in candidates]
                if len({id(stanza) for _, stanza in stanzas}) != 1:
                    raise Stop(f"{name}, an import library's member, comes from a module-"
                               f"definition file that {copyright_path(package)} puts under "
                               "different licences depending on where it is: "
                               + ", ".join(f"{c} ({s.license.synopsis if s else 'none'})"
                                           for c, s in stanzas))
                stanzas = [(f"{Path(path).name}'s module-definition file", stanzas[0][1])]

            # Each licence once, with the sources under it and their copyright.
            licences = {}
            for source, stanza in stanzas:
                if stanza is None:
                    raise Stop(f"{name}: its source {source} matches no stanza of "
                               f"{copyright_path(package)}")
                synopsis = stanza.license.synopsis
                if synopsis not in spdx:
                    raise Stop(f"{copyright_path(package)} puts {source} ({name}) under "
                               f"\"{synopsis}\", which has no SPDX identifier in "
                               "packaging/licence-ids.tsv: add one")
                identifier = spdx[synopsis]
                keep_text(texts, identifier,
                          *paragraph_text(copyright_file, copyright_path(package), stanza))
                licence = licences.setdefault(identifier, {"licence": identifier,
                                                           "copyright": [], "sources": []})
                for line in (stanza.copyright or "").splitlines():
                    if line.strip() and line.strip() not in licence["copyright"]:
                        licence["copyright"].append(line.strip())
                if candidates is None:
                    licence["sources"].append(source)
            records.append(file_record(path, member, list(licences.values()),
                                       imported=candidates is not None))
    return library, records, texts


def derive(map_path):
    if not map_path.is_file():
        raise Stop(f"no link map {map_path}")
    lines = map_path.read_text(errors="replace").splitlines()
    files = linked_files(map_path, lines)
    program, architecture = program_format(map_path, lines)
    owner = owners([path for path, _ in files], architecture)
    # A library built here, from a package's sources: that package's.
    built_here = {path: built_here_sources(path) for path, member in files
                  if member and owner[path] is None}
    source_owner = owners([s for sources in built_here.values() for s in sources.values()],
                          architecture)
    for path, member in files:
        if owner[path] is None and member in built_here.get(path, {}):
            owner[path] = source_owner[built_here[path][member]]
        if owner[path] is None:
            raise Stop(f"no notice for {path}: no Debian package holds it or the source it was "
                       "built from")
    whole = {row[0]: row[1:] for row in table("licences.tsv")}
    per_file = {row[0]: row[1:] for row in table("copyright-files.tsv")}

    packages, texts = [], {}
    # By name, then architecture: "libc6-dev:amd64" after "libc6".
    for dpkg_name in sorted(set(owner.values()), key=lambda name: name.split(":")):
        package_files = [f for f in files if owner[f[0]] == dpkg_name]
        record = package_record(dpkg_name)
        package = record["package"]
        copyright_file = machine_readable(package)
        if package in per_file:
            if copyright_file is None:
                raise Stop(f"{copyright_path(package)} is not machine-readable: give {package} "
                           "one licence in packaging/licences.tsv instead")
            library, members, found_texts = derive_per_file(
                package, per_file[package], package_files, copyright_file, built_here)
            for identifier, (text, origin) in found_texts.items():
                keep_text(texts, identifier, text, origin)
        elif package in whole:
            if copyright_file is not None:
                raise Stop(f"{copyright_path(package)} is machine-readable: list {package} in "
                           "packaging/copyright-files.tsv, to be read file by file")
            library, licence, evidence, start, covered = whole[package]
            for path, member in package_files:
                if not covers(covered.split(), Path(path).name, member):
                    raise Stop(f"{describe(path, member)}: packaging/licences.tsv gives {package}'s "
                               f"one licence to {covered} only: find this file's licence in its "
                               "source and say it there")
            if evidence not in copyright_path(package).read_text():
                raise Stop(f"{copyright_path(package)} no longer holds \"{evidence}\": check "
                           f"{package}'s licence in packaging/licences.tsv")
            statement = copyright_statement(package, start)
            members = [file_record(path, member, [{"licence": licence, "copyright": [statement],
                                                   "sources": []}])
                       for path, member in package_files]
        else:
            raise Stop(f"no licence known for {package}, which {map_path} links in: add it to "
                       f"packaging/licences.tsv or packaging/copyright-files.tsv, from "
                       f"{copyright_path(package)}")
        record["library"] = library
        record["files"] = sorted(members, key=lambda m: (m["archive"] or "", m["file"]))
        record["licence"] = " AND ".join(sorted({l["licence"] for m in members
                                                 for l in m["licences"]}))
        packages.append(record)

    for identifier in sorted({i for p in packages for i in identifiers(p["licence"])} - set(texts)):
        texts[identifier] = (licence_text(identifier), "packaging/licence-texts.tsv")
    return {"format": program, "packages": packages,
            "needs": needed_libraries(map_path, lines, program, architecture),
            "texts": {identifier: text for identifier, (text, _) in texts.items()}}


def needed_libraries(map_path, lines, program, architecture):
    """The shared libraries an ELF program needs at run time and does not
    contain, by Debian package, with the oldest version that has every
    symbol version it asks for."""
    if program != "elf":
        return []
    binary = str(map_path.with_suffix(""))
    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-dW", binary))
    # Where the link found each: the map's LOAD lines name the libraries.
    loaded = {Path(line[5:]).name: line[5:] for line in lines if line.startswith("LOAD /")}
    missing = [n for n in needed if n not in loaded]
    if missing:
        raise Stop(f"{binary} needs {', '.join(missing)}, which its link map does not name")
    packages = owners([loaded[n] for n in needed], architecture)
    versions = {}
    for file, names in re.findall(r"File: (\S+)\s+Cnt: \d+\n((?:\s+0x.*\n)+)",
                                  run("readelf", "-VW", binary)):
        for version in re.findall(r"Name: GLIBC_([0-9.]+)", names):
            versions.setdefault(file, []).append(tuple(int(x) for x in version.split(".")))
    needs, wanted = {}, {}
    for name in needed:
        package = packages[loaded[name]]
        if package is None:
            raise Stop(f"{binary} needs {name}, which no Debian package holds")
        if package not in needs:
            bare, architecture = dpkg_fields(package, "Package", "Architecture")
            needs[package] = {"package": bare, "architecture": architecture, "files": []}
        needs[package]["files"].append(name)
        wanted.setdefault(package, []).extend(versions.get(name, []))
    return [dict(needs[p], version=".".join(map(str, max(wanted[p]))) if wanted[p] else None)
            for p in sorted(needs, key=lambda name: name.split(":"))]


# --- The notices ------------------------------------------------------------------

def wrap(text, indent):
    """A paragraph of the notices, its lines after the first indented more."""
    return textwrap.fill(text, width=80, initial_indent=indent, subsequent_indent=indent + "  ",
                         break_on_hyphens=False, break_long_words=False)


def source_of(package):
    return f"{package['source']} {package['source_version']}"


def write(title, licence_file, source, programs):
    out = [f"Third-party notices: {title}", ""]
    out += textwrap.wrap(
        "Each program below contains code of the libraries listed under it, linked in "
        "statically, each under the licence named there as an SPDX expression; the exact "
        "source of each is the Debian source package named, at the version named. Then each "
        "licence, once: the copyright that it covers, which files of each library, and its "
        "full text. hello's own code is under the MIT licence, in " + licence_file + " beside "
        "this file; " + source, width=80, break_on_hyphens=False)
    texts = {}
    # Each licence: the copyright lines it covers, and by (program, library)
    # the files under it.
    covers = {}
    for name, derived in programs:
        for identifier, text in derived["texts"].items():
            keep_text(texts, identifier, text, f"what was derived of {name}")
        out += ["", f"{name} contains:"]
        for package in derived["packages"]:
            packaged_as = (f" (as packaged in {package['packaged_as']})"
                           if "packaged_as" in package else "")
            out += [f"  {package['library']}",
                    wrap(f"licence (SPDX): {package['licence']}", "    "),
                    wrap(f"source (Debian source package, version): {source_of(package)}"
                         f"{packaged_as}", "    ")]
            for file in package["files"]:
                for licence in file["licences"]:
                    entry = covers.setdefault(licence["licence"], {"copyright": {}, "files": {}})
                    for line in licence["copyright"]:
                        entry["copyright"].setdefault(line)
                    entry["files"].setdefault((name, package["library"], source_of(package)),
                                              []).append((file, licence))
        for need in derived["needs"]:
            version = f", version {need['version']} or later" if need["version"] else ""
            out += ["", wrap(f"It uses, linked dynamically and not contained in it, the C library "
                             f"of the system it runs on: {' and '.join(need['files'])} (Debian "
                             f"package {need['package']}{version}).", "  ")]

    printed = set()
    for licence in sorted(covers):
        entry = covers[licence]
        out += ["", f"==== {licence}", "", "Copyright:"]
        out += [wrap(line, "  ") for line in entry["copyright"]]
        for (program, library, origin), files in entry["files"].items():
            out += ["", wrap(f"It covers these files of {library} ({origin}), in {program}:", "")]
            out += file_lines(files)
        for identifier in identifiers(licence):
            if identifier not in printed:
                printed.add(identifier)
                out += ["", f"---- {identifier}", "", texts[identifier][0].rstrip("\n")]
    return "\n".join(out) + "\n"


def file_lines(files):
    """The files linked in under one licence, an archive a paragraph, with
    the sources of theirs it covers; the members of an import library
    counted, as their names say nothing."""
    lines = []
    archives = {}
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


def refuse_without_debian():
    """Off Debian, one line that says what is missing, and a status of its
    own, for the build to tell from a derivation that stops."""
    database = Path(os.environ.get("DPKG_ADMINDIR", "/var/lib/dpkg")) / "status"
    modules = {"debian": "python3-debian", "elftools": "python3-pyelftools"}
    if not shutil.which("dpkg-query"):
        missing = "no dpkg-query"
    elif not database.is_file():
        missing = f"no dpkg database ({database})"
    elif MISSING_MODULE:
        missing = f"no Python module {MISSING_MODULE} (Debian's {modules.get(MISSING_MODULE)})"
    else:
        return
    print(f"notices: the notices are derived from Debian's package database, and this system "
          f"has {missing}: derive them on Debian", file=sys.stderr)
    sys.exit(os.EX_UNAVAILABLE)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    derive_command = commands.add_parser("derive")
    derive_command.add_argument("map", type=Path)
    write_command = commands.add_parser("write")
    write_command.add_argument("--title", required=True)
    write_command.add_argument("--licence-file", required=True)
    write_command.add_argument("--source", required=True)
    write_command.add_argument("programs", nargs="+", metavar="NAME=DERIVED")
    lookup_command = commands.add_parser("lookup")
    lookup_command.add_argument("copyright_file")
    lookup_command.add_argument("paths", nargs="+")
    arguments = parser.parse_args()
    if arguments.command != "write":
        refuse_without_debian()
    try:
        if arguments.command == "lookup":
            sys.stdout.write(lookup(arguments.copyright_file, arguments.paths))
        elif arguments.command == "derive":
            json.dump(derive(arguments.map), sys.stdout, indent=1, sort_keys=True)
            sys.stdout.write("\n")
        else:
            programs = []
            for program in arguments.programs:
                name, _, derived = program.partition("=")
                programs.append((name, json.loads(Path(derived).read_text())))
            sys.stdout.write(write(arguments.title, arguments.licence_file, arguments.source,
                                   programs))
    except Stop as stop:
        sys.exit(f"notices: {stop}")


if __name__ == "__main__":
    main()
