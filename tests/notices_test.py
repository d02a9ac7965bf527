#!/usr/bin/python3
"""The notices' reader, case by case, against facts written here apart from
it: objects compiled here from sources written for the purpose, copyright
files written for it, dpkg's own answers on a copy of its database made to
hold a second architecture and diversions, and a system without Debian's
package database. Run by notices_test.sh:

  notices_test.py SOURCE_DIR TEST_BUILD_DIR HELLO_DERIVED HELLO_EXE_DERIVED

where HELLO_DERIVED and HELLO_EXE_DERIVED are what `notices.py derive` said
of the test build's bin/hello and hello.exe, with this host's dpkg.
"""
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

from debian.copyright import Copyright
from debian.deb822 import Deb822

SOURCE_DIR, BUILD, HELLO_DERIVED, HELLO_EXE_DERIVED = map(Path, sys.argv[1:5])
NOTICES = SOURCE_DIR / "scripts" / "notices.py"
sys.path.insert(0, str(NOTICES.parent))
sys.dont_write_bytecode = True
import notices  # noqa: E402 (found through the path above)
import packages  # noqa: E402

C_LOCALE = dict(os.environ, LC_ALL="C")
DPKG = Path(os.environ.get("DPKG_ADMINDIR", "/var/lib/dpkg"))


def run(*command, env=None, check=True, cwd=None):
    return subprocess.run(command, capture_output=True, text=True, env=env or C_LOCALE,
                          check=check, cwd=cwd)


MAPS = {HELLO_DERIVED: BUILD / "src/hello.map",
        HELLO_EXE_DERIVED: BUILD / "windows/src/hello.exe.map"}


class DebuggingInformation(unittest.TestCase):
    """The source files an object's debugging information names, ELF's and
    COFF's, in DWARF 5 and 4: a unit whose code all comes from the file it
    includes, as mingw-w64 makes the wide-character forms of its functions,
    names that file too; its headers are no sources. And its sections."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp())
        source = cls.work / "src"
        source.mkdir()
        (source / "inner.c").write_text("int inner(int x) { return x * SCALE; }\n")
        (source / "scale.h").write_text("#define SCALE 3\n")
        (source / "outer.c").write_text('#include "scale.h"\n#include "inner.c"\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def compiled(self, compiler, *flags):
        name = f"{compiler}{''.join(flags)}.o"
        run(compiler, "-O1", *flags, "-c", "src/outer.c", "-o", name, cwd=self.work)
        return str(self.work / name)

    def test_a_unit_and_the_file_it_includes(self):
        for compiler in ("gcc", "x86_64-w64-mingw32-gcc-win32"):
            for version in ("-gdwarf-5", "-gdwarf-4"):
                with self.subTest(compiler=compiler, version=version):
                    path = self.compiled(compiler, version)
                    self.assertEqual(notices.object_facts([path])[path]["sources"],
                                     [str(self.work / "src/inner.c"), str(self.work / "src/outer.c")])

    def test_no_debugging_information(self):
        for compiler in ("gcc", "x86_64-w64-mingw32-gcc-win32"):
            with self.subTest(compiler=compiler):
                path = self.compiled(compiler, "-g0")
                facts = notices.object_facts([path])[path]
                self.assertEqual(facts["sources"], [])
                self.assertIn(".text", facts["sections"])

    def test_coff_sections_as_objdump_lists_them(self):
        # A start file with long section names (in the string table), and an
        # import library's member, which is all import table.
        lib = Path("/usr/x86_64-w64-mingw32/lib")
        member = run("ar", "t", lib / "libkernel32.a").stdout.split()[0]
        run("ar", "x", lib / "libkernel32.a", member, cwd=self.work)
        paths = [str(lib / "crt2u.o"), str(self.work / member)]
        facts = notices.object_facts(paths)
        for path in paths:
            with self.subTest(path=Path(path).name):
                listed = run("x86_64-w64-mingw32-objdump", "-h", path).stdout.splitlines()
                names = [m[1] for m in map(re.compile(r"^ *\d+ (\S+) ").match, listed) if m]
                self.assertEqual(facts[path]["sections"], names)
                self.assertEqual(notices.is_import_stub(facts[path]), path.endswith(member))


COPYRIGHT_HEAD = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"


class LicenceTexts(unittest.TestCase):
    """A licence's text, from copyright files written here, read as `derive`
    reads them, with python3-debian: for each path, the licence and the
    copyright of the stanza that governs it; no text stops it, two that
    differ stop it, naming where each is."""

    def lookup(self, copyright_text, *paths):
        copyright_file = Copyright(io.StringIO(COPYRIGHT_HEAD + copyright_text), strict=False)
        lines, texts = [], {}
        for path in paths:
            stanza = copyright_file.find_files_paragraph(path)
            notices.keep_text(texts, stanza.license.synopsis,
                              *notices.paragraph_text(copyright_file, "the file", stanza))
            lines.append(f"{path}\t{stanza.license.synopsis}\t{stanza.copyright}")
        return "\n".join(lines) + "\n"

    def assert_stops(self, copyright_text, paths, *named):
        with self.assertRaises(notices.Stop) as stop:
            self.lookup(copyright_text, *paths)
        for text in named:
            self.assertIn(text, str(stop.exception))

    def test_overlapping_stanzas_the_last_that_matches_wins(self):
        # However specific an earlier one.
        self.assertEqual(
            self.lookup("Files: *\nCopyright: 2001 Everyone\nLicense: A\n a\n\n"
                        "Files: src/*\nCopyright: 2002 Source\nLicense: B\n b\n\n"
                        "Files: src/special.c\nCopyright: 2003 Special\nLicense: C\n c\n\n"
                        "Files: src/*.c\nCopyright: 2004 Later\nLicense: D\n d\n",
                        "README", "src/special.h", "src/special.c"),
            "README\tA\t2001 Everyone\nsrc/special.h\tB\t2002 Source\n"
            "src/special.c\tD\t2004 Later\n")

    def test_a_licence_without_text(self):
        self.assert_stops("Files: lib/*\nCopyright: 2001 A\nLicense: X\n", ["lib/a.c"],
                          '"X" without its text', "Files: lib/*")

    def test_stand_alone_paragraphs_that_differ(self):
        self.assert_stops("Files: *\nCopyright: 2001 A\nLicense: X\n\n"
                          "License: X\n one text\n\nLicense: X\n another\n", ["a.c"],
                          '"X" without its text', "give different ones", "Files: *")

    def test_two_stanzas_of_one_licence_that_differ(self):
        self.assert_stops("Files: *\nCopyright: 2001 A\nLicense: X\n one text\n\n"
                          "Files: lib/*\nCopyright: 2002 B\nLicense: X\n another\n",
                          ["a.c", "lib/b.c"], "two texts of X differ", "Files: *", "Files: lib/*")

    def test_texts_that_differ_in_spacing_only_and_a_stand_alone_one(self):
        self.assertEqual(
            self.lookup("Files: *\nCopyright: 2001 A\nLicense: X\n one text,\n wrapped\n\n"
                        "Files: lib/*\nCopyright: 2002 B\nLicense: X\n one\n text, wrapped\n\n"
                        "Files: doc/*\nCopyright: 2003 C\nLicense: Y\n\n"
                        "License: Y\n its own paragraph\n", "a.c", "lib/b.c", "doc/c"),
            "a.c\tX\t2001 A\nlib/b.c\tX\t2002 B\ndoc/c\tY\t2003 C\n")


class TwoArchitectures(unittest.TestCase):
    """dpkg's answers on a host with i386 beside amd64, as any 32-bit Wine
    set-up has: a copy of this host's database in which every package of
    amd64 that may be installed for several architectures is installed for
    i386 too, its files in i386's folders and its shared files shared. The
    notices, the SBOM and the packages BUILDINFO.txt names must be the same
    bytes there."""

    @classmethod
    def setUpClass(cls):
        cls.database = Path(tempfile.mkdtemp())
        run("dpkg", "--admindir", cls.database, "--add-architecture", "i386")
        (cls.database / "info").mkdir()
        (cls.database / "updates").mkdir()
        shutil.copy(DPKG / "diversions", cls.database)
        shutil.copy(DPKG / "info" / "format", cls.database / "info")
        with open(DPKG / "status") as status:
            packages = list(Deb822.iter_paragraphs(status))
        # Where this host has i386 already, its own.
        present = {(package["Package"], package["Architecture"]) for package in packages}
        with open(cls.database / "status", "w") as copy:
            for package in packages:
                copy.write(package.dump() + "\n")
                name = package["Package"]
                if package.get("Multi-Arch") == "same" and package["Architecture"] == "amd64" \
                        and (name, "i386") not in present:
                    package["Architecture"] = "i386"
                    copy.write(package.dump() + "\n")
                    amd64 = DPKG / "info" / f"{name}:amd64.list"
                    if amd64.is_file():
                        (cls.database / "info" / f"{name}:i386.list").write_text(
                            amd64.read_text().replace("x86_64-linux-gnu", "i386-linux-gnu"))
        # The host's other files lists and control files (the symbols files
        # among them), linked only once the copy's own are written: nothing
        # is written through a link.
        for files in (DPKG / "info").iterdir():
            if not (cls.database / "info" / files.name).exists():
                (cls.database / "info" / files.name).symlink_to(files)
        cls.env = dict(C_LOCALE, DPKG_ADMINDIR=str(cls.database))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.database)

    def test_the_copy_answers_as_such_a_host(self):
        self.assertEqual(run("dpkg", "--print-foreign-architectures", env=self.env).stdout,
                         "i386\n")
        self.assertEqual(run("dpkg-query", "-W", "-f=${binary:Package}\n", "libc6",
                             env=self.env).stdout.split(), ["libc6:amd64", "libc6:i386"])

    def test_the_same_derivations(self):
        for derived, link_map in MAPS.items():
            with self.subTest(program=link_map.stem):
                self.assertEqual(run("/usr/bin/python3", NOTICES, "derive", link_map,
                                     env=self.env).stdout, derived.read_text())

    def test_the_same_sbom(self):
        program = BUILD / "src/hello"
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "bin").mkdir()
            shutil.copy(program, Path(folder, "bin"))
            command = ("/usr/bin/python3", SOURCE_DIR / "scripts" / "provenance.py", "--", "v",
                       "c", "0", folder, "bin/hello", program)
            run(*command)
            here = Path(folder, "sbom.cdx.json").read_text()
            self.assertIn("pkg:deb/debian/libc6?arch=amd64&", here)
            run(*command, env=self.env)
            self.assertEqual(Path(folder, "sbom.cdx.json").read_text(), here)

    def test_the_same_build_information(self):
        # The C library's headers are in both architectures' libc6-dev.
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "bin").mkdir()
            shutil.copy(BUILD / "src/hello", Path(folder, "bin"))
            command = ("/usr/bin/python3", SOURCE_DIR / "scripts" / "provenance.py", "--", "v",
                       "c", "0", folder, "bin/hello", BUILD / "src/hello")
            here = run(*command).stdout
            self.assertIn("\nlibc6-dev:amd64 ", here)
            self.assertEqual(run(*command, env=self.env).stdout, here)

    def test_a_path_of_both_architectures(self):
        # dpkg says both hold it; the machine's own architecture's was read.
        shared = "/usr/include/stdio.h"
        native = run("dpkg-query", "-S", shared).stdout.split(": ")[0]
        self.assertEqual(run("dpkg-query", "-S", shared, env=self.env).stdout.split(": ")[0],
                         f"{native}, {native.replace(':amd64', ':i386')}")
        with mock.patch.dict(packages.C_LOCALE, DPKG_ADMINDIR=str(self.database)):
            self.assertEqual(packages.owners([shared]), {shared: [native]})

    def test_diversions(self):
        # At a diversion's source, the diverting package's file, if any; at
        # its target, the file of the package that dpkg lists at the source.
        with tempfile.TemporaryDirectory() as diverted:
            for entry in ("status", "info", "arch", "updates"):
                Path(diverted, entry).symlink_to(self.database / entry)
            shutil.copy(self.database / "diversions", diverted)
            crt1, crti = (os.path.realpath(f"/usr/lib/x86_64-linux-gnu/{f}")
                          for f in ("crt1.o", "crti.o"))
            holder = run("dpkg-query", "-S", crt1).stdout.split(": ")[0]
            divert = ("dpkg-divert", "--admindir", diverted, "--no-rename")
            run(*divert, "--package", "hello-test", "--divert", f"{crt1}.hello-test", "--add", crt1)
            run(*divert, "--local", "--divert", f"{crti}.local", "--add", crti)
            with mock.patch.dict(packages.C_LOCALE, DPKG_ADMINDIR=diverted):
                self.assertEqual(packages.owners([crt1, f"{crt1}.hello-test", crti,
                                                  f"{crti}.local"]),
                                 {crt1: [], f"{crt1}.hello-test": [holder],
                                  crti: [], f"{crti}.local": [holder]})


class SharedLibraries(unittest.TestCase):
    """What bin/hello needs from the system, as dpkg-shlibdeps says, on
    copies of dpkg's database in which the C library has no symbols file and
    its shlibs file says what is written here: a package that would do
    instead, or a version that is not an oldest."""

    def derive_with_shlibs(self, relation):
        database = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, database)
        (database / "info").mkdir()
        for name in ("status", "diversions"):
            (database / name).symlink_to(DPKG / name)
        for control in (DPKG / "info").iterdir():
            if not control.name.startswith("libc6:amd64."):
                (database / "info" / control.name).symlink_to(control)
        (database / "info" / "libc6:amd64.list").symlink_to(DPKG / "info" / "libc6:amd64.list")
        (database / "info" / "libc6:amd64.shlibs").write_text(f"libc 6 {relation}\n")
        return run("/usr/bin/python3", NOTICES, "derive", BUILD / "src/hello.map", check=False,
                   env=dict(C_LOCALE, DPKG_ADMINDIR=str(database)))

    def test_a_package_that_would_do_instead(self):
        result = self.derive_with_shlibs("libc6 (>= 2.36) | hello-other-libc")
        self.assertEqual(result.returncode, 0, result.stderr)
        needs = json.loads(result.stdout)["needs"]["packages"]
        self.assertEqual([(n["package"], n["or"], n["version"]) for n in needs],
                         [("libc6", ["hello-other-libc"], "2.36")])
        text = notices.write("title", "LICENSE", "source", "bin/hello", json.loads(result.stdout))
        self.assertIn("(Debian package libc6 or hello-other-libc, version 2.36 or later)",
                      " ".join(text.split()))

    def test_a_version_that_is_not_an_oldest(self):
        result = self.derive_with_shlibs("libc6 (= 2.36-9)")
        self.assertEqual(result.returncode, 1)
        self.assertIn("needs libc6 (= 2.36-9), which the notices cannot give as the oldest",
                      result.stderr)


class OffDebian(unittest.TestCase):
    """Without dpkg, its database, python3-debian, dpkg-dev or LLVM's tools, deriving
    the notices says so in one line, with status 69; the build's documents
    then hold that line instead of notices, and the build goes on."""

    def notices(self, *arguments, env=None, blocked=None, hidden=None):
        # A module blocked as if it were not installed; a folder hidden under
        # an empty one, in a mount namespace of its own.
        block = f"sys.modules[{blocked!r}] = None; " if blocked else ""
        command = ["/usr/bin/python3", "-c",
                   f"import os, runpy, sys; {block}sys.argv[0] = sys.argv[1]; del sys.argv[1]; "
                   "sys.path.insert(0, os.path.dirname(sys.argv[0])); "
                   "runpy.run_path(sys.argv[0], run_name='__main__')", NOTICES, *arguments]
        if hidden:
            command = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none "$0" && exec "$@"',
                       hidden, *command]
        return run(*command, env=env, check=False)

    def test_derive_refuses(self):
        hello_map = BUILD / "src/hello.map"
        hidden = os.geteuid() == 0 and notices.LLVM
        # A PATH with dpkg's own tools and not dpkg-dev's, and one with
        # dpkg-query alone.
        dpkg_only, query_only = Path(tempfile.mkdtemp()), Path(tempfile.mkdtemp())
        for folder in (dpkg_only, query_only):
            self.addCleanup(shutil.rmtree, folder)
        (query_only / "dpkg-query").symlink_to(shutil.which("dpkg-query"))
        for tool in ("dpkg", "dpkg-query"):
            (dpkg_only / tool).symlink_to(shutil.which(tool))
        for what, env, blocked, hide in (
                ("no dpkg on the PATH: derive them on Debian",
                 dict(C_LOCALE, PATH="/nonexistent"), None, None),
                ("no dpkg on the PATH: derive them on Debian",
                 dict(C_LOCALE, PATH=str(query_only)), None, None),
                ("no dpkg database", dict(C_LOCALE, DPKG_ADMINDIR="/nonexistent"), None, None),
                ("install Debian's python3-debian", None, "debian", None),
                ("install Debian's dpkg-dev", dict(C_LOCALE, PATH=str(dpkg_only)), None, None),
                ("install Debian's llvm-22", None, None, hidden)):
            with self.subTest(missing=what):
                if what.endswith("llvm-22") and not hidden:
                    self.skipTest("only root has a mount namespace of its own here")
                result = self.notices("derive", hello_map, env=env, blocked=blocked, hidden=hide)
                self.assertEqual(result.returncode, 69, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(what, result.stderr)
                self.assertIn("Debian's package database", result.stderr)

    def test_the_build_says_why_and_goes_on(self):
        with tempfile.TemporaryDirectory() as folder:
            result = self.notices("document", "linux", folder, BUILD / "src/hello",
                                  BUILD / "version/version.h", blocked="debian")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(os.listdir(folder), ["notices-missing.txt"])
            why = Path(folder, "notices-missing.txt").read_text()
            self.assertIn("python3-debian", why)
            self.assertIn(why.strip(), result.stderr)
            self.assertIn("no THIRD-PARTY-NOTICES.txt for bin/hello", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
