// The commands that the Windows users' texts give, taken from the texts
// themselves, so that what CI runs and what the texts say cannot drift. A
// block of commands is a run of lines indented by four spaces after a line
// that names its shell: one ending in "In Command Prompt (cmd):",
// "In PowerShell:" or "In Command Prompt (cmd) or PowerShell:"; or "In a
// Linux shell:", whose commands no Windows runs.
//   node text_commands.cjs script cmd|powershell TEXT
//       a .cmd or .ps1 script that runs the text's commands for that shell,
//       in order, and stops at the first that fails
//   node text_commands.cjs check TEXT...
//       fails on a command outside a named block (other indented lines are
//       examples of output), on a text without blocks, and on a PowerShell
//       line that starts a program in the current folder by its bare name,
//       which PowerShell does not do
"use strict";
const fs = require("fs");

const LABEL = /\bin (command prompt \(cmd\) or powershell|command prompt \(cmd\)|powershell|a linux shell):$/i;
// What a line that is a command, of any of those shells, starts with.
const COMMAND = /^(\.\\)?[\w-]+\.exe\b|^(certutil|cmd|echo|if|\$LASTEXITCODE|get-\w+|osslsigncode)\b/i;

function blocks(path) {
  const lines = fs.readFileSync(path, "utf8").split(/\r?\n/);
  const found = [];
  const stray = [];
  let shells = null;
  let current = null;
  lines.forEach((line, index) => {
    const label = LABEL.exec(line);
    if (label) {
      const named = label[1].toLowerCase();
      if (named.includes(" or ")) shells = ["cmd", "powershell"];
      else if (named.includes("linux")) shells = ["linux"];
      else shells = [named.includes("cmd") ? "cmd" : "powershell"];
      current = null;
    } else if (line.startsWith("    ") && line.trim() !== "") {
      if (shells === null) {
        if (COMMAND.test(line.trim()))
          stray.push(`${path}:${index + 1}: a command of no named shell: ${line.trim()}`);
      } else {
        if (current === null) found.push((current = { shells, commands: [], line: index + 1 }));
        current.commands.push(line.trim());
      }
    } else if (line.trim() !== "") {
      shells = null;
      current = null;
    }
  });
  return { found, stray };
}

function commands(path, shell) {
  return blocks(path).found.filter((block) => block.shells.includes(shell)).flatMap((block) => block.commands);
}

function script(shell, path) {
  const lines = commands(path, shell);
  if (lines.length === 0) throw new Error(`${path}: no commands for ${shell}`);
  if (shell === "cmd") {
    return lines
      .map((line) => `echo ^> ${line.replace(/[%^&|<>]/g, (c) => (c === "%" ? "%%" : "^" + c))}\r\n${line}\r\nif errorlevel 1 exit /b 1\r\n`)
      .join("");
  }
  return (
    "$ErrorActionPreference = 'Stop'\r\n" +
    lines
      .map((line) => {
        const quoted = line.replace(/'/g, "''");
        return `Write-Host '> ${quoted}'\r\n$global:LASTEXITCODE = 0\r\n${line}\r\nif ($LASTEXITCODE -ne 0) { Write-Host "exit status $LASTEXITCODE"; exit 1 }\r\n`;
      })
      .join("")
  );
}

function check(paths) {
  const problems = [];
  for (const path of paths) {
    const { found, stray } = blocks(path);
    problems.push(...stray);
    if (found.length === 0) problems.push(`${path}: no commands in a named shell`);
    for (const block of found.filter((b) => b.shells.includes("powershell"))) {
      for (const line of block.commands) {
        if (/^[^\s\\/.$&'"]+\.exe\b/i.test(line))
          problems.push(`${path}:${block.line}: PowerShell does not start a program in the current folder by its bare name: ${line}`);
      }
    }
  }
  for (const problem of problems) console.error(problem);
  if (problems.length > 0) process.exit(1);
  console.log(`commands in named shells, and PowerShell's by their paths: ${paths.join(", ")}`);
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === "script" && rest.length === 2 && ["cmd", "powershell"].includes(rest[0])) {
  process.stdout.write(script(rest[0], rest[1]));
} else if (mode === "check" && rest.length > 0) {
  check(rest);
} else {
  console.error("usage: text_commands.cjs script cmd|powershell TEXT | check TEXT...");
  process.exit(2);
}
