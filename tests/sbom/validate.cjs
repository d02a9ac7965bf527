// Validates each SBOM named with CycloneDX's own JavaScript library, against
// the 1.5 JSON schema, strictly; then checks that every program it lists
// (a component with a hash) is, byte for byte, the file of that name beside
// it, as its archive unpacks:
//   node validate.cjs ARCHIVE_FOLDER/sbom.cdx.json...
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const CDX = require("@cyclonedx/cyclonedx-library");

async function check(file) {
  const text = fs.readFileSync(file, "utf8");
  const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);
  const errors = await validator.validate(text);
  if (errors !== null) return [`${file}: not valid CycloneDX 1.5: ${JSON.stringify(errors, null, 2)}`];
  const problems = [];
  const programs = JSON.parse(text).components.filter((c) => (c.hashes || []).length > 0);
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
  const libraries = JSON.parse(text).components.filter((c) => c.type === "library");
  for (const library of libraries) {
    if (!(library.licenses || []).some((l) => l.expression)) problems.push(`${file}: ${library.name} has no licence`);
  }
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
  console.log(`valid CycloneDX 1.5, programs as hashed: ${files.join(", ")}`);
})();
