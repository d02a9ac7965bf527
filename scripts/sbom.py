#!/usr/bin/python3
"""Writes the CycloneDX 1.5 SBOM of one archive of the release to standard
output, from the same derivation as its notices:

  scripts/sbom.py VERSION COMMIT TIME ARCHIVE TOOLS NAME=FILE=DERIVED...

ARCHIVE names the archive; TOOLS is a file of the Debian packages of the
tools that made its programs, a name a line. Each program NAME is the file
FILE as the archive holds it, with its SHA-256; DERIVED is what
`scripts/notices.py derive` says it links in. Each library is a component
with its Debian package, licence, copyright and source; a library a program
needs at run time and does not contain is one too, marked so. Reproducible:
the time is TIME, the commit's, and the serial number is derived from the
rest of the document, so that it changes whenever the content does.
"""
import datetime
import hashlib
import json
import os
import subprocess
import sys
import urllib.parse
import uuid
from pathlib import Path


def debian_purl(package, version, architecture):
    # The purl spec percent-encodes each part, but for the colon, which
    # Debian's epochs hold.
    def quote(text):
        return urllib.parse.quote(text, safe=":")
    at_version = f"@{quote(version)}" if version else ""
    return f"pkg:deb/debian/{quote(package)}{at_version}?arch={architecture}&distro=debian-12"


def dpkg_fields(package, fields):
    """Fields of an installed package, from dpkg; named as dpkg names it,
    with its architecture where it may be installed for several, as then
    dpkg answers for each."""
    answer = subprocess.run(["dpkg-query", "-W", "-f=" + "\t".join(f"${{{f}}}" for f in fields)
                             + "\n", package], check=True, capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C")).stdout.splitlines()
    if len(answer) != 1:
        sys.exit(f"sbom: dpkg-query -W {package} answers for {len(answer)} packages: name which")
    return answer[0].split("\t")


def tool_component(package):
    name, version, architecture = dpkg_fields(package, ["Package", "Version", "Architecture"])
    return {"type": "application", "bom-ref": f"tool:{name}", "name": name,
            "version": version, "purl": debian_purl(name, version, architecture)}


def library_component(package):
    properties = [
        {"name": "debian:source-package", "value": package["source"]},
        {"name": "debian:source-version", "value": package["source_version"]},
        {"name": "hello:linkage", "value": "static: contained in the program"},
    ]
    if "packaged_as" in package:
        properties.append({"name": "debian:packaged-from", "value": package["packaged_as"]})
    copyright_lines = dict.fromkeys(line for file in package["files"]
                                    for licence in file["licences"]
                                    for line in licence["copyright"])
    return {
        "type": "library", "bom-ref": f"deb:{package['package']}", "name": package["package"],
        "version": package["version"], "description": package["library"],
        "licenses": [{"expression": package["licence"]}],
        "purl": debian_purl(package["package"], package["version"], package["architecture"]),
        "properties": sorted(properties, key=lambda p: p["name"]),
        "evidence": {"copyright": [{"text": line} for line in copyright_lines]},
    }


def needed_component(need):
    """A library the program needs from the system it runs on, which the
    archive does not hold: no version of it is part of the release, only the
    oldest that will do."""
    oldest = f", version {need['version']} or later" if need["version"] else ""
    return {
        "type": "library", "bom-ref": f"system:{need['package']}", "name": need["package"],
        "scope": "required",
        "description": f"the system's {' and '.join(need['files'])}, linked dynamically: needed "
                       f"at run time{oldest}, not contained",
        "purl": debian_purl(need["package"], None, need["architecture"]),
        "properties": [{"name": "hello:linkage", "value": "dynamic: needed, not contained"}]
        + ([{"name": "hello:minimum-version", "value": need["version"]}]
           if need["version"] else []),
    }


def licence_of(licences):
    """Of a program or an archive: this project's own licence and every
    licence of what it contains."""
    return " AND ".join(["MIT"] + sorted(licences - {"MIT"}))


def main(version, commit, time, archive, tools, *programs):
    # Each program holds what it contains, as components of its own; what it
    # needs from the system is a component beside it, a dependency only.
    components = {}
    dependencies = []
    everything = set()
    for program in programs:
        name, file, derived = program.split("=", 2)
        derived = json.loads(Path(derived).read_text())
        reference = f"program:{name}"
        contained = []
        licences = set()
        for package in derived["packages"]:
            component = library_component(package)
            component["bom-ref"] = f"{reference}/{component['bom-ref']}"
            contained.append(component)
            licences.update(licence["licence"] for f in package["files"] for licence in f["licences"])
        needed = []
        for need in derived["needs"]:
            component = needed_component(need)
            components[component["bom-ref"]] = component
            needed.append(component["bom-ref"])
        everything |= licences
        components[reference] = {
            "type": "application", "bom-ref": reference, "name": name, "version": version,
            "hashes": [{"alg": "SHA-256", "content": hashlib.sha256(Path(file).read_bytes()).hexdigest()}],
            "licenses": [{"expression": licence_of(licences)}],
            "components": sorted(contained, key=lambda c: c["bom-ref"]),
        }
        dependencies.append({"ref": reference,
                             "dependsOn": sorted(needed + [c["bom-ref"] for c in contained])})
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(
                int(time), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [tool_component(p)
                                     for p in sorted(Path(tools).read_text().split())]},
            "component": {
                "type": "application", "bom-ref": "archive", "name": archive,
                "version": version, "licenses": [{"expression": licence_of(everything)}],
                "properties": [{"name": "hello:commit", "value": commit}],
            },
        },
        "components": [components[key] for key in sorted(components)],
        "dependencies": [{"ref": "archive", "dependsOn": sorted(d["ref"] for d in dependencies)}]
        + sorted(dependencies, key=lambda d: d["ref"]),
    }
    content = json.dumps(bom, sort_keys=True).encode()
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(
        uuid.NAMESPACE_URL, "urn:sha256:" + hashlib.sha256(content).hexdigest()))
    json.dump(bom, sys.stdout, indent=2, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
