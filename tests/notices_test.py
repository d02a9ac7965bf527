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
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR, BUILD, HELLO_DERIVED, HELLO_EXE_DERIVED = map(Path, sys.argv[1:5])
NOTICES = SOURCE_DIR / "scripts" / "notices.py"
sys.path.insert(0, str(NOTICES.parent))
import notices  # noqa: E402 (found through the path above)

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
    names that file."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp())
        source = cls.work / "src"
        source.mkdir()
        (source / "inner.c").write_text("int inner(int x) { return x * SCALE; }\n")
        (source / "outer.c").write_text('#define SCALE 3\n#include "inner.c"\n')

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
                    facts = notices.object_facts(self.compiled(compiler, version))
                    self.assertEqual(facts["unit"], "src/outer.c")
                    self.assertEqual([f for f in facts["lines_in"] if f.endswith(".c")],
                                     ["src/inner.c"])

    def test_no_debugging_information(self):
        for compiler in ("gcc", "x86_64-w64-mingw32-gcc-win32"):
            with self.subTest(compiler=compiler):
                facts = notices.object_facts(self.compiled(compiler, "-g0"))
                self.assertEqual((facts["unit"], facts["lines_in"]), (None, []))

    def test_coff_sections_as_objdump_lists_them(self):
        # A start file with long section names (in the string table), and an
        # import library's member, which is all import table.
        lib = Path("/usr/x86_64-w64-mingw32/lib")
        member = run("ar", "t", lib / "libkernel32.a").stdout.split()[0]
        run("ar", "x", lib / "libkernel32.a", member, cwd=self.work)
        for path in (lib / "crt2u.o", self.work / member):
            with self.subTest(path=path.name):
                listed = run("x86_64-w64-mingw32-objdump", "-h", path).stdout.splitlines()
                names = [m[1] for m in map(re.compile(r"^ *\d+ (\S+) ").match, listed) if m]
                facts = notices.object_facts(str(path))
                self.assertEqual(facts["sections"], names)
                self.assertEqual(notices.is_import_stub(facts), path.name == member)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
