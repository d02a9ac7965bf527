# Fails unless FILE holds exactly the 13 bytes of the greeting: no CR, no
# byte-order mark, no other encoding. For the hosted workflow:
#   expect_greeting.ps1 FILE
param([string]$File)
$actual = [System.IO.File]::ReadAllBytes((Resolve-Path $File))
$expected = [System.Text.Encoding]::ASCII.GetBytes("Hello World!`n")
if (Compare-Object $actual $expected -SyncWindow 0) {
  Write-Host "$File holds: $($actual -join ' ')"
  exit 1
}
Write-Host "${File}: the 13 bytes of the greeting"
