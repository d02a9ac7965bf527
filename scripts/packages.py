# What Debian's package database says of files and packages, for the
# notices, the SBOMs and BUILDINFO.txt alike: which package holds a file,
# and an installed package's fields. A package is named as dpkg names it, with
# its architecture where packages of several architectures can be installed
# side by side ("libc6-dev:amd64"), so that another architecture's package of
# the same name is never taken for it. Every tool whose output is read here
# speaks the C locale; a fact that cannot be had raises Stop, which says what
# is missing.
import os
import platform
import re
import subprocess

C_LOCALE = dict(os.environ, LC_ALL="C")


class Stop(Exception):
    pass


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=C_LOCALE).stdout


# dpkg's answer to which packages hold each path, and the diversions
# of those paths: (from, to, by whom, None for a local one), by each path
# they concern. One question: each reads dpkg's whole database.
def search(paths):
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
            names, _, path = line.partition(": ")
            holders[path] = names.split(", ")
    return holders, diversions


# The packages that hold each path's file, a list by path: none for a
# file of no package's. A path is asked as the file it is, and also, with
# through_links, as it names it (a compiler may read a header through a
# link that a package holds); each also without /usr, where dpkg may know
# it (/lib being a link). Where a path is diverted, the file there is, at
# the diversion's source, the diverting package's, and at its target,
# that of the others that hold the source. Packages of several
# architectures share the files that are the same in each (headers): of
# those, the machine's own architecture's is the one read.
def owners(paths, through_links=False):
    names = {}
    for path in paths:
        asked = [os.path.realpath(path)] + ([os.path.normpath(path)] if through_links else [])
        names[path] = list(dict.fromkeys(n for a in asked for n in (a, a.removeprefix("/usr"))))
    holders, diversions = search(sorted({n for asked in names.values() for n in asked}))
    # A target's file is listed at its diversion's source.
    sources = {diversions[n][0] for n in diversions if diversions[n][1] == n} - holders.keys()
    if sources:
        holders.update(search(sorted(sources))[0])
    native = run("dpkg", "--print-architecture").strip()

    def holding(name):
        if name not in diversions:
            return holders.get(name, [])
        source, _, by = diversions[name]
        diverting = [h for h in holders.get(source, []) if h.split(":")[0] == by]
        return diverting if name == source else [
            h for h in holders.get(source, []) if h not in diverting]

    def foreign_twin(holder, found):
        package, _, architecture = holder.partition(":")
        return architecture not in ("", native) and f"{package}:{native}" in found
    found = {path: list(dict.fromkeys(h for n in asked for h in holding(n)))
             for path, asked in names.items()}
    return {path: [h for h in held if not foreign_twin(h, held)] for path, held in found.items()}


# Fields of an installed package, as dpkg-query -W gives them.
def fields(package, *names):
    answer = run("dpkg-query", "-W", "-f=" + "\t".join(f"${{{n}}}" for n in names) + "\n",
                 package).splitlines()
    if len(answer) != 1:
        raise Stop(f"dpkg-query -W {package} answers for {len(answer)} packages: name which")
    return answer[0].split("\t")


# The host's distribution and release, as package URLs name it
# ("debian-12"), from /etc/os-release.
def distribution():
    try:
        release = platform.freedesktop_os_release()
        return f"{release['ID']}-{release['VERSION_ID']}"
    except (OSError, KeyError) as missing:
        raise Stop(f"this host does not say which distribution and release it is (in "
                   f"/etc/os-release: {missing}), which the SBOM names") from missing
