#!/usr/bin/python3
# The CycloneDX 1.5 SBOM of one archive of the release, to standard output:
#
#   scripts/sbom.py VERSION COMMIT TIME ARCHIVE NAME=FILE=PROGRAM...
#   scripts/sbom.py --signed SBOM NAME=FILE...
#
# ARCHIVE names the archive. Each program NAME is the file FILE as the archive
# holds it, with its SHA-256, made from the build's PROGRAM: what the notices'
# derivation says it links in (derived.json beside it) and the tools that made
# it (its build folder's, scripts/buildinfo.py). Each library is a component
# with its Debian package, licence, copyright and source; a library a program
# needs at run time and does not contain is one too, marked so. --signed
# rewrites SBOM for its programs signed since: each NAME's hash, FILE's, and
# osslsigncode among the tools. Reproducible: the time is TIME, the commit's,
# and the serial number is derived from the rest of the document, so that it
# changes whenever the content does.
import datetime
import functools
import hashlib
import json
import sys
import urllib.parse
import uuid
from pathlib import Path

# The modules of this folder, imported as they are: no compiled copies
# written into the source tree (or, run by root, left there owned by root).
sys.dont_write_bytecode = True
import buildinfo  # noqa: E402
import packages  # noqa: E402
from packages import Stop

distribution = functools.cache(packages.distribution)


# The purl spec percent-encodes each part, but for the colon, which Debian's
# epochs hold.
def debian_purl(package, version, architecture):
    quote = functools.partial(urllib.parse.quote, safe=":")
    return (f"pkg:deb/debian/{quote(package)}{'@' + quote(version) if version else ''}"
            f"?arch={architecture}&distro={distribution()}")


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
def needed_component(need, files):
    oldest = f", version {need['version']} or later" if need["version"] else ""
    properties = [{"name": "hello:linkage", "value": "dynamic: needed, not contained"}]
    if need["version"]:
        properties.append({"name": "hello:minimum-version", "value": need["version"]})
    return {"type": "library", "bom-ref": f"system:{need['package']}", "name": need["package"],
            "scope": "required", "purl": debian_purl(need["package"], None, need["architecture"]),
            "description": f"of the system's {' and '.join(files)}, linked dynamically: "
                           f"needed at run time{oldest}, not contained",
            "properties": properties}


# Of a program or an archive: this project's own licence and every licence of
# what it contains.
def licence_of(licences):
    return [{"expression": " AND ".join(["MIT"] + sorted(licences - {"MIT"}))}]


def sha256(file):
    return [{"alg": "SHA-256", "content": hashlib.sha256(Path(file).read_bytes()).hexdigest()}]


def sbom(version, commit, time, archive, *programs):
    # Each program holds what it contains, as components of its own; what it
    # needs from the system is a component beside it, a dependency only.
    components, dependencies, everything, tools = {}, [], set(), set()
    for name, file, built in (program.split("=", 2) for program in programs):
        derived = buildinfo.derived(built)
        tools |= buildinfo.held(buildinfo.Build(built).tools(), False)
        reference = f"program:{name}"
        contained = sorted((library_component(p, reference) for p in derived["packages"]),
                           key=lambda c: c["bom-ref"])
        licences = {licence["licence"] for p in derived["packages"] for f in p["files"]
                    for licence in f["licences"]}
        needs = derived["needs"] or {"packages": []}
        needed = [needed_component(need, needs["files"]) for need in needs["packages"]]
        components.update((c["bom-ref"], c) for c in needed)
        everything |= licences
        components[reference] = {"type": "application", "bom-ref": reference, "name": name,
                                 "version": version, "hashes": sha256(file),
                                 "licenses": licence_of(licences), "components": contained}
        dependencies.append({"ref": reference,
                             "dependsOn": sorted(c["bom-ref"] for c in needed + contained)})
    timestamp = datetime.datetime.fromtimestamp(int(time), datetime.timezone.utc)
    return {
        "bomFormat": "CycloneDX", "specVersion": "1.5", "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "tools": {"components": [tool_component(p) for p in sorted(tools)]},
            "component": {"type": "application", "bom-ref": "archive", "name": archive,
                          "version": version, "licenses": licence_of(everything),
                          "properties": [{"name": "hello:commit", "value": commit}]},
        },
        "components": [components[key] for key in sorted(components)],
        "dependencies": [{"ref": "archive", "dependsOn": sorted(d["ref"] for d in dependencies)}]
        + sorted(dependencies, key=lambda d: d["ref"]),
    }


def signed(path, *programs):
    bom = json.loads(Path(path).read_text())
    for name, _, file in (program.partition("=") for program in programs):
        (component,) = [c for c in bom["components"] if c["bom-ref"] == f"program:{name}"]
        component["hashes"] = sha256(file)
    tools = bom["metadata"]["tools"]["components"]
    tools.append(tool_component(buildinfo.held(["osslsigncode"], False).pop()))
    tools.sort(key=lambda t: t["bom-ref"])
    return bom


# The serial number follows the content: a hash of the rest of it.
def serialised(bom):
    bom.pop("serialNumber", None)
    content = hashlib.sha256(json.dumps(bom, sort_keys=True).encode()).hexdigest()
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, f"urn:sha256:{content}"))
    return json.dumps(bom, indent=2, sort_keys=True) + "\n"


if __name__ == "__main__":
    try:
        if sys.argv[1:2] == ["--signed"] and len(sys.argv) > 3:
            sys.stdout.write(serialised(signed(*sys.argv[2:])))
        elif len(sys.argv) > 5:
            sys.stdout.write(serialised(sbom(*sys.argv[1:])))
        else:
            sys.exit("usage: scripts/sbom.py VERSION COMMIT TIME ARCHIVE NAME=FILE=PROGRAM...\n"
                     "       scripts/sbom.py --signed SBOM NAME=FILE...")
    except Stop as stop:
        sys.exit(f"sbom: {stop}")
