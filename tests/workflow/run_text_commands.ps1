# Runs the PowerShell commands that README.txt and HOWTO.txt give, taken from
# the texts, each in its own folder, in whichever PowerShell runs this
# (Windows PowerShell 5.1 or PowerShell 7); stops at the first that fails.
# Then checks the file their "cmd /c" line made. For the hosted workflow:
#   run_text_commands.ps1 PROGRAM_FOLDER CONFORMANCE_FOLDER
param([string]$ProgramFolder, [string]$ConformanceFolder)
$ErrorActionPreference = 'Stop'
$extract = Join-Path $PSScriptRoot 'text_commands.cjs'
foreach ($text in @((Join-Path $ProgramFolder 'README.txt'), (Join-Path $ConformanceFolder 'HOWTO.txt'))) {
  $commands = node $extract script powershell $text | Out-String
  if ($LASTEXITCODE -ne 0) { exit 1 }
  Push-Location (Split-Path $text)
  Invoke-Expression $commands
  Pop-Location
}
& (Join-Path $PSScriptRoot 'expect_greeting.ps1') (Join-Path $ProgramFolder 'out.txt')
