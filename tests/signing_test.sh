#!/bin/bash
# scripts/sign.sh, called as the release calls it, on a table of inputs:
# each form it takes must sign (the program verifies against the authority
# made for the run, and so does its timestamp), and each it refuses must
# stop with its status and its words on standard error, leaving the program
# as it was. Every case runs under strace, which records each program that
# the signing starts and the environment block it starts with, a forked
# process keeping its parent's: the passphrase must be in none but that of
# sign.sh's own start, which must start nothing before it has started again
# without it; and in none of what it prints. The cases run at once, each on
# a copy of a small Windows program of the build, stripped as the release
# strips it.
#   signing_test.sh SOURCE_DIR WINDOWS_PROGRAM
set -euo pipefail
source_dir=$1
sign=$source_dir/scripts/sign.sh
"$source_dir/scripts/install_missing.sh" strace:strace faketime:faketime
servers=()
work=$(mktemp -d)
trap '((${#servers[@]} == 0)) || kill "${servers[@]}"; rm -rf "$work"' EXIT
program=$work/program.exe
x86_64-w64-mingw32-strip -o "$program" "$2"

# shellcheck source=tests/support/authority.sh
. "$source_dir/tests/support/authority.sh"
# shellcheck source=tests/support/environments.sh
. "$source_dir/tests/support/environments.sh"
ca=$work/ca
authority "$ca"
serve "$ca"
servers+=($!)
# And an authority that neither the key file nor the system knows, for its timestamps.
authority "$work/stranger"
serve "$work/stranger"
servers+=($!)
issue "$ca" signer "/CN=hello test signer" codeSigning
issue "$ca" expired "/CN=hello test signer, expired" codeSigning -1
issue "$ca" not_yet "/CN=hello test signer, not valid yet" codeSigning 2 400
issue "$ca" revoked "/CN=hello test signer, revoked" codeSigning
revoke "$ca" revoked
issue "$ca" server "/CN=hello test server" serverAuth
issue "$ca" any_use "/CN=hello test signer, for any use" ''
passphrase=$(openssl rand -hex 16)
wrong=$(openssl rand -hex 16)
pkcs12 "$ca" signer "$ca/signer.p12" "$passphrase"
pkcs12 "$ca" signer "$ca/legacy.p12" "$passphrase" -legacy
pkcs12 "$ca" signer "$ca/no_passphrase.p12" ''
PASSPHRASE=$passphrase openssl pkcs12 -export -inkey "$ca/signer.key" -in "$ca/signer.pem" \
  -passout env:PASSPHRASE -out "$ca/no_chain.p12"
for name in expired not_yet revoked server any_use; do
  pkcs12 "$ca" "$name" "$ca/$name.p12" "$passphrase"
done
printf '%s\n' "$passphrase" >"$work/lf"
printf '%s\r\n' "$passphrase" >"$work/crlf"
printf '%s' "$passphrase" >"$work/no_line_end"
printf '%s\n' "$wrong" >"$work/wrong"
url=https://hello.invalid/
timestamps=$(cat "$ca/url")
validity() { # certificate: its dates, as sign.sh names them
  printf 'valid from %s until %s' \
    "$(openssl x509 -in "$1" -noout -startdate -dateopt iso_8601 | sed 's/^[^=]*=//')" \
    "$(openssl x509 -in "$1" -noout -enddate -dateopt iso_8601 | sed 's/^[^=]*=//')"
}

# One case, run in the background in a folder of its own: what it is, the
# status it must end with, extended patterns, one a line, that lines of
# standard error must match (status 0: signed), the settings of
# HELLO_SIGNING_PASSWORD and HELLO_SIGNING_PASSWORD_FILE as NAME=VALUE
# (/dev/fd/3: a pipe holding the passphrase, as the release gives it), then
# `--` and sign.sh's arguments, where PROGRAM stands for the case's copy of
# the program, PADDED for one with three bytes past its end (which
# osslsigncode would keep, padded, under the signature), and TEXT for a
# file that is no program.
cases=() runs=()
try() {
  local what=$1 status=$2 words=$3 folder
  shift 3
  folder=$work/case${#cases[@]}
  cases+=("$what")
  mkdir "$folder"
  local settings=()
  while [[ $1 != -- ]]; do
    settings+=("$1")
    shift
  done
  shift
  local arguments=() argument
  for argument in "$@"; do
    case $argument in
    PROGRAM) cp "$program" "$folder/program.exe" ;;
    PADDED) { cat "$program" && printf 'end'; } >"$folder/program.exe" ;;
    TEXT) echo "no program" >"$folder/program.exe" ;;
    *)
      arguments+=("$argument")
      continue
      ;;
    esac
    cp "$folder/program.exe" "$folder/before.exe"
    arguments+=("$folder/program.exe")
  done
  (
    unset HELLO_SIGNING_PASSWORD HELLO_SIGNING_PASSWORD_FILE
    export LC_ALL=C
    # Exported by the shell itself: no passphrase on a command line.
    ((${#settings[@]} == 0)) || export "${settings[@]}"
    [[ ${HELLO_SIGNING_PASSWORD_FILE-} != /dev/fd/3 ]] || exec 3< <(printf '%s\n' "$passphrase")
    actual=0
    strace --seccomp-bpf -f -qq -v -s 4096 -e trace=execve,clone,clone3,fork,vfork -e signal=none -o "$folder/trace" \
      "$sign" "${arguments[@]}" >"$folder/out" 2>"$folder/err" </dev/null || actual=$?
    verdict=()
    ((actual == status)) || verdict+=("status $actual, not $status")
    if [[ ! -e $folder/before.exe ]]; then
      :
    elif ((status == 0)); then
      if ! LC_ALL=C osslsigncode verify -CAfile "$ca/ca.pem" -TSA-CAfile "$ca/ca.pem" -in "$folder/program.exe" \
        >"$folder/verify" 2>&1; then
        verdict+=("not signed, or its signature does not verify")
      elif [[ -n ${arguments[2]} ]] &&
        ! grep -q -F 'Timestamp Server Signature verification: ok' "$folder/verify"; then
        verdict+=("its timestamp does not verify")
      fi
    elif ! cmp -s "$folder/program.exe" "$folder/before.exe"; then
      verdict+=("the program changed")
    fi
    local pattern
    while IFS= read -r pattern; do
      [[ -z $pattern ]] || grep -q -E -e "$pattern" "$folder/err" || verdict+=("it did not say: $pattern")
    done <<<"$words"
    ! grep -q -F -e "$passphrase" -e "$wrong" "$folder/out" "$folder/err" ||
      verdict+=("the passphrase is in what it printed")
    secrets_in_environments "$folder/trace" sign.sh "$passphrase" "$wrong" >"$folder/environments"
    [[ ! -s $folder/environments ]] || verdict+=("$(paste -s -d ';' "$folder/environments")")
    ((${#verdict[@]} == 0)) || printf '%s\n' "${verdict[@]}" >"$folder/verdict"
  ) &
  runs+=($!)
}

# Forms it takes.
try "the passphrase from HELLO_SIGNING_PASSWORD" 0 '' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/signer.p12" "$url" '' PROGRAM
try "the passphrase from a file, one line" 0 '' \
  HELLO_SIGNING_PASSWORD_FILE="$work/lf" -- "$ca/signer.p12" "$url" '' PROGRAM
try "the passphrase from a file with CR LF, as Windows writes it" 0 '' \
  HELLO_SIGNING_PASSWORD_FILE="$work/crlf" -- "$ca/signer.p12" "$url" '' PROGRAM
try "the passphrase from a file without a line end" 0 '' \
  HELLO_SIGNING_PASSWORD_FILE="$work/no_line_end" -- "$ca/signer.p12" "$url" '' PROGRAM
try "the passphrase from a pipe that can be read once, as the release gives it" 0 '' \
  HELLO_SIGNING_PASSWORD_FILE=/dev/fd/3 -- "$ca/signer.p12" "$url" '' PROGRAM
try "an empty passphrase, from HELLO_SIGNING_PASSWORD" 0 '' \
  HELLO_SIGNING_PASSWORD= -- "$ca/no_passphrase.p12" "$url" '' PROGRAM
try "HELLO_SIGNING_PASSWORD before HELLO_SIGNING_PASSWORD_FILE" 0 '' \
  HELLO_SIGNING_PASSWORD="$passphrase" HELLO_SIGNING_PASSWORD_FILE="$work/wrong" -- \
  "$ca/signer.p12" "$url" '' PROGRAM
try "a PKCS#12 file of the older ciphers (RC2)" 0 '' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/legacy.p12" "$url" '' PROGRAM
try "a certificate without an extended key usage, good for any" 0 '' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/any_use.p12" "$url" '' PROGRAM
try "a timestamp from the authority of the key file's chain" 0 '' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/signer.p12" "$url" "$timestamps" PROGRAM

# Refusals.
try "no program" 2 '^usage: scripts/sign\.sh KEY\.p12 ' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/signer.p12" "$url" ''
try "no passphrase" 2 "^sign: the key's passphrase goes in HELLO_SIGNING_PASSWORD" \
  -- "$ca/signer.p12" "$url" '' PROGRAM
try "a passphrase longer than openssl reads" 2 \
  '^sign: HELLO_SIGNING_PASSWORD is longer than any passphrase openssl reads \(1023 bytes\)$' \
  HELLO_SIGNING_PASSWORD="$(printf 'p%.0s' {1..1024})" -- "$ca/signer.p12" "$url" '' PROGRAM
try "a wrong passphrase" 1 '^sign: openssl cannot read the certificates in .*signer\.p12, a PKCS#12 file, with that passphrase' \
  HELLO_SIGNING_PASSWORD_FILE="$work/wrong" -- "$ca/signer.p12" "$url" '' PROGRAM
try "a key file without the chain above its certificate" 1 '^sign: .*no_chain\.p12 holds no chain, ' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/no_chain.p12" "$url" '' PROGRAM
try "a key that is not there" 2 '^sign: cannot read the key .*none\.p12$' \
  HELLO_SIGNING_PASSWORD=x -- "$ca/none.p12" "$url" '' PROGRAM
# In bash's words.
try "a passphrase file that is not there" 1 'No such file or directory' \
  HELLO_SIGNING_PASSWORD_FILE="$work/none" -- "$ca/signer.p12" "$url" '' PROGRAM
try "an expired certificate" 1 \
  "^sign: the certificate of .*expired\\.p12, $(validity "$ca/expired.pem"), does not verify now
^error 10 at 0 depth lookup: certificate has expired$" \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/expired.p12" "$url" '' PROGRAM
try "a certificate not valid yet" 1 \
  "^sign: the certificate of .*not_yet\\.p12, $(validity "$ca/not_yet.pem"), does not verify now
^error 9 at 0 depth lookup: certificate is not yet valid$" \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/not_yet.p12" "$url" '' PROGRAM
try "a certificate not for code signing" 1 \
  "^sign: the certificate of .*server\\.p12 is not for code signing" \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/server.p12" "$url" '' PROGRAM
# Revoked on the list its certificate names, which osslsigncode verify fetches.
try "a revoked certificate" 1 \
  "^sign: .*program\\.exe, signed, does not verify against the chain in .*revoked\\.p12;
certificate revoked" \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/revoked.p12" "$url" '' PROGRAM
try "a timestamp from an authority that neither the key file nor the system knows" 1 \
  "^sign: .*program\\.exe, signed, has a timestamp that does not verify against the chain in" \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/signer.p12" "$url" "$(cat "$work/stranger/url")" PROGRAM
try "a file that is no Windows program" 1 '^sign: osslsigncode could not sign .*program\.exe:$' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/signer.p12" "$url" '' TEXT
try "a program that its signature, removed again, would leave changed" 1 \
  '^sign: .*program\.exe, signed, then its signature removed, is not the program it was$' \
  HELLO_SIGNING_PASSWORD="$passphrase" -- "$ca/signer.p12" "$url" '' PADDED

wait "${runs[@]}"
failures=0
for i in "${!cases[@]}"; do
  if [[ -s $work/case$i/verdict ]]; then
    echo "FAILED: ${cases[i]}: $(paste -s -d ';' "$work/case$i/verdict")"
    sed 's/^/  /' "$work/case$i/err"
    failures=$((failures + 1))
  else
    echo "ok:     ${cases[i]}"
  fi
done
((failures == 0))
