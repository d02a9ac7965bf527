// Validates each SBOM named with CycloneDX's own JavaScript library, against
// the 1.5 JSON schema, strictly; checks every package URL with packageurl-js
// (it must read back as written) and every licence expression, the SBOM's and
// those of THIRD-PARTY-NOTICES.txt beside it (or in share/doc/hello/, in an
// archive that is an installation), with spdx-expression-parse
// against the SPDX licence and exception lists; then checks that every
// program it lists (a component with a hash) is, byte for byte, the file of
// that name beside it, as its archive unpacks:
//   node validate.cjs ARCHIVE_FOLDER/sbom.cdx.json...
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const CDX = require("@cyclonedx/cyclonedx-library");
const { PackageURL } = require("packageurl-js");
const parseSpdx = require("spdx-expression-parse");
const spdxExceptions = require("spdx-exceptions");
const spdxLicences = require("spdx-license-ids");

function expressionProblem(expression) {
  try {
    parseSpdx(expression);
    return null;
  } catch (error) {
    return `not an SPDX expression of the lists: ${expression} (${error.message})`;
  }
}

function identifierProblem(identifier) {
  const known =
    spdxLicences.includes(identifier) || spdxExceptions.includes(identifier) || /^LicenseRef-[A-Za-z0-9.-]+$/.test(identifier);
  return known ? null : `not an identifier of the SPDX lists: ${identifier}`;
}

// A package URL names the component's package and version, and leaves the
// colon, which Debian's epochs hold, as it is.
function purlProblem(component) {
  try {
    const purl = PackageURL.fromString(component.purl);
    if (purl.name !== component.name || (purl.version ?? undefined) !== component.version)
      return `package URL ${component.purl} names ${purl.name} ${purl.version}`;
    if (/%3A/i.test(component.purl)) return `package URL ${component.purl} encodes a colon`;
    return null;
  } catch (error) {
    return `not a package URL: ${component.purl} (${error.message})`;
  }
}

// The notices name each licence in a heading of its own: "==== EXPRESSION"
// for what it covers, "---- IDENTIFIER" for each text.
function noticesProblems(file) {
  const headings = fs
    .readFileSync(file, "utf8")
    .split(/\r?\n/)
    .filter((line) => /^(====|----) /.test(line));
  if (headings.length === 0) return [`${file}: names no licence`];
  return headings
    .map((line) => (line.startsWith("====") ? expressionProblem : identifierProblem)(line.slice(5)))
    .filter(Boolean)
    .map((problem) => `${file}: ${problem}`);
}

async function check(file) {
  const text = fs.readFileSync(file, "utf8");
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);
  const errors = await validator.validate(text);
  if (errors !== null) return [`${file}: not valid CycloneDX 1.5: ${JSON.stringify(errors, null, 2)}`];
  const bom = JSON.parse(text);
  const problems = [];
  const nested = (list) => list.flatMap((c) => [c, ...nested(c.components || [])]);
  const components = nested([bom.metadata.component, ...bom.components, ...bom.metadata.tools.components]);
  for (const component of components) {
    for (const licence of component.licenses || []) {
      const problem = licence.expression ? expressionProblem(licence.expression) : null;
      if (problem) problems.push(`${file}: ${component.name}: ${problem}`);
    }
    const problem = component.purl ? purlProblem(component) : null;
    if (problem) problems.push(`${file}: ${component.name}: ${problem}`);
  }
  const programs = bom.components.filter((c) => (c.hashes || []).length > 0);
  if (programs.length === 0) problems.push(`${file}: lists no program with its hash`);
  for (const program of programs) {
    const beside = path.join(path.dirname(file), program.name);
    const expected = program.hashes.find((h) => h.alg === "SHA-256");
    if (!fs.existsSync(beside)) {
      problems.push(`${file}: no ${program.name} beside it`);
    } else if (!expected) {
      problems.push(`${file}: ${program.name} has no SHA-256`);
    } else {
      const actual = crypto.createHash("sha256").update(fs.readFileSync(beside)).digest("hex");
      if (actual !== expected.content)
        problems.push(`${file}: ${program.name} is ${actual}, the SBOM says ${expected.content}`);
    }
  }
  // What a program contains is a component of its own, with its licence.
  for (const program of programs) {
    const contained = nested(program.components || []);
    if (contained.length === 0) problems.push(`${file}: ${program.name} contains no library`);
    for (const library of contained) {
      if (!(library.licenses || []).some((l) => l.expression)) problems.push(`${file}: ${library.name} has no licence`);
    }
  }
  // Beside it, or where the archive's installation puts documents.
  const notices = [".", "share/doc/hello"]
    .map((folder) => path.join(path.dirname(file), folder, "THIRD-PARTY-NOTICES.txt"))
    .find((candidate) => fs.existsSync(candidate));
  if (!notices) problems.push(`${file}: no THIRD-PARTY-NOTICES.txt beside it, nor in share/doc/hello`);
  else problems.push(...noticesProblems(notices));
  return problems;
}

(async () => {
  const files = process.argv.slice(2);
  if (files.length === 0) {
    console.error("usage: node validate.cjs SBOM...");
    process.exit(2);
  }
  const problems = (await Promise.all(files.map(check))).flat();
  for (const problem of problems) console.error(problem);
  if (problems.length > 0) process.exit(1);
  console.log(
    `valid CycloneDX 1.5, package URLs and SPDX expressions (the notices' too), programs as hashed: ${files.join(", ")}`,
  );
})();
