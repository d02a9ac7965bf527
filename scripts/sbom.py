#!/usr/bin/env python3
"""Writes the CycloneDX 1.5 SBOM of one archive of the release to standard
output, from the same derivation as its notices:

  scripts/sbom.py VERSION COMMIT TIME ARCHIVE TOOLS NAME=FILE=ROWS...

ARCHIVE names the archive; TOOLS is a file of the Debian packages of the
tools that made it, a name a line. Each program NAME is the file FILE as the
archive holds it, with its SHA-256; ROWS is what `scripts/notices.sh rows`
says it links in. Reproducible: the time is TIME, the commit's, and the
serial number is derived from the rest.
"""
import datetime
import hashlib
import json
import subprocess
import sys
import urllib.parse
import uuid
from pathlib import Path


def debian_purl(package, version, architecture):
    quote = lambda text: urllib.parse.quote(text, safe="")
    return (f"pkg:deb/debian/{quote(package)}@{quote(version)}"
            f"?arch={architecture}&distro=debian-12")


def tool_component(package):
    name, version, architecture = subprocess.run(
        ["dpkg-query", "-W", "-f=${Package}\t${Version}\t${Architecture}", package],
        check=True, capture_output=True, text=True).stdout.split("\t")
    return {"type": "application", "bom-ref": f"tool:{name}", "name": name,
            "version": version, "purl": debian_purl(name, version, architecture)}


def main(version, commit, time, archive, tools, *programs):
    components = {}
    dependencies = []
    for program in programs:
        name, file, rows = program.split("=", 2)
        digest = hashlib.sha256(Path(file).read_bytes()).hexdigest()
        depends_on = []
        for row in Path(rows).read_text().splitlines():
            library, licence, source, source_version, package, package_version, arch = \
                row.split("\t")
            reference = f"deb:{package}"
            depends_on.append(reference)
            components[reference] = {
                "type": "library", "bom-ref": reference, "name": package,
                "version": package_version, "description": library,
                "licenses": [{"expression": licence}],
                "purl": debian_purl(package, package_version, arch),
                "properties": [
                    {"name": "debian:source-package", "value": source},
                    {"name": "debian:source-version", "value": source_version},
                ],
            }
        reference = f"program:{name}"
        components[reference] = {
            "type": "application", "bom-ref": reference, "name": name, "version": version,
            "hashes": [{"alg": "SHA-256", "content": digest}],
            "licenses": [{"license": {"id": "MIT"}}],
        }
        dependencies.append({"ref": reference, "dependsOn": sorted(set(depends_on))})
    tool_packages = Path(tools).read_text().split()
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(
            uuid.NAMESPACE_URL, f"hello/{version}/{commit}/{archive}")),
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(
                int(time), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [tool_component(p) for p in sorted(tool_packages)]},
            "component": {
                "type": "application", "bom-ref": "archive", "name": archive,
                "version": version, "licenses": [{"license": {"id": "MIT"}}],
                "properties": [{"name": "hello:commit", "value": commit}],
            },
        },
        "components": [components[key] for key in sorted(components)],
        "dependencies": [{"ref": "archive", "dependsOn": sorted(d["ref"] for d in dependencies)}]
        + sorted(dependencies, key=lambda d: d["ref"]),
    }
    json.dump(bom, sys.stdout, indent=2, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
