#!/bin/bash
# The release signed with --sign, by a certificate authority that openssl
# makes for this run, and timestamped by a server of ours on loopback:
# - the Windows programs' signatures, and their timestamps, verify against
#   that authority, and a byte changed after signing fails;
# - without their signatures they are the unsigned release's programs, byte
#   for byte; signed, they carry the version line, and the conformance test
#   passes under Wine;
# - the Linux and source archives are the unsigned release's, and so is the
#   Linux archive's BUILDINFO.txt; the release's own and the Windows
#   archives' say what signed the programs, and with which certificate; the
#   SBOMs hash the signed programs;
# - the passphrase, from either source, is on no command line (every
#   program that the signing starts, traced) and in no output, and the
#   release holds it in no file; started with it in its environment, the
#   release holds it in no process's environment block but its own start's
#   (traced); a wrong one stops the signing;
# - the unsigned release signed afterwards (--from, which builds nothing, as
#   the hosted workflow's signing job does) is the release signed at once;
# - the unsigned release is made with TMPDIR on a noexec mount, where root
#   can make one: nothing is run from there.
#   signed_release.sh SOURCE_DIR TEST_BUILD_DIR
# HELLO_WINE_PREFIX is passed on to the release.
set -euo pipefail
source_dir=$1 test_build=$2
"$source_dir/scripts/install_missing.sh" strace:strace
work=$(mktemp -d)
timestamp_server=
noexec=$work/noexec
mkdir "$noexec"
trap '[[ -z $timestamp_server ]] || kill "$timestamp_server"; ! mountpoint -q "$noexec" || umount "$noexec"
  rm -rf "$work"' EXIT
if ! mount -t tmpfs -o noexec,size=64m tmpfs "$noexec" 2>/dev/null; then
  echo "the release with TMPDIR on a noexec mount not tried: this user cannot mount one"
fi
programs=("$test_build/src/hello" "$test_build/windows/src/hello.exe"
  "$test_build/windows/tests/conformance_test.exe")

# The authority, the code-signing certificate and the timestamping one.
# shellcheck source=tests/support/authority.sh
. "$source_dir/tests/support/authority.sh"
# shellcheck source=tests/support/environments.sh
. "$source_dir/tests/support/environments.sh"
ca=$work/ca
passphrase=$(openssl rand -hex 16)
# The authority serves its timestamps and its revocation list on loopback.
authority "$ca"
serve "$ca"
timestamp_server=$!
timestamp_url=$(cat "$ca/url")
issue "$ca" signer "/O=hello's test signer/CN=hello test signer" codeSigning
pkcs12 "$ca" signer "$ca/signer.p12" "$passphrase"
subject="CN=hello test signer, O=hello's test signer"
fingerprint=$(LC_ALL=C openssl x509 -in "$ca/signer.pem" -noout -fingerprint -sha256 | sed 's/^[^=]*=//; s/://g')
verify() { # program: osslsigncode's verdict, against our authority
  LC_ALL=C osslsigncode verify -CAfile "$ca/ca.pem" -TSA-CAfile "$ca/ca.pem" -in "$1" >"$work/verify.out" 2>&1
}

# Clones of the source, with its uncommitted changes, if any, as such (the
# programs are of the test build's tree): one released unsigned, the other
# signed, at the same time.
allow_dirty=()
[[ -z $(git -C "$source_dir" status --porcelain --untracked-files=no) ]] || allow_dirty=(--allow-dirty)
release() { # name, what runs it (or ""), release.sh's options: the release, in $work/name, and unpacked
  local name=$1 source=$work/$1-source launcher=()
  [[ -z $2 ]] || read -r -a launcher <<<"$2"
  shift 2
  git clone -q --no-hardlinks "$source_dir" "$source"
  git -C "$source_dir" diff HEAD --binary | git -C "$source" apply --index --allow-empty
  (cd "$source" && "${launcher[@]}" bash scripts/release.sh "${allow_dirty[@]}" \
    --programs "${programs[@]}" "$@" >"$work/$name.log" 2>&1) || { cat "$work/$name.log" >&2; return 1; }
  mv "$source/dist" "$work/$name"
  mkdir "$work/$name-unpacked"
  for zip in "$work/$name"/*.zip; do unzip -q "$zip" -d "$work/$name-unpacked"; done
  tar -C "$work/$name-unpacked" -xzf "$work/$name"/*-linux-x86_64.tar.gz
}
# Dated by the environment, as a maintainer may: signed afterwards, it keeps
# that time, whatever the signing's environment says.
export SOURCE_DATE_EPOCH=400000000
if mountpoint -q "$noexec"; then
  TMPDIR=$noexec release unsigned "" &
else
  release unsigned "" &
fi
unsigned_release=$!
HELLO_SIGNING_PASSWORD=$passphrase release signed \
  "strace --seccomp-bpf -f -qq -v -s 4096 -e trace=execve,clone,clone3,fork,vfork -e signal=none -o $work/signed.trace" \
  --sign "$ca/signer.p12" --url https://hello.invalid/ --timestamp "$timestamp_url" &
signed_release=$!
status=0
wait "$unsigned_release" || status=$?
wait "$signed_release" || status=$?
((status == 0)) || exit 1
secrets_in_environments "$work/signed.trace" release.sh "$passphrase" >"$work/environments"
if [[ -s $work/environments ]]; then
  cat "$work/environments" >&2
  exit 1
fi
printf '%s\n' "$passphrase" >"$work/passphrase"
unset SOURCE_DATE_EPOCH
HELLO_SIGNING_PASSWORD_FILE=$work/passphrase release resigned "" --sign "$ca/signer.p12" \
  --url https://hello.invalid/ --timestamp "$timestamp_url" --from "$work/unsigned"
(cd "$work/signed" && sha256sum --quiet -c SHA256SUMS)
version=$(sed -n '1s/^hello //p' "$work/signed/BUILDINFO.txt")
windows=hello-$version-windows-x86_64
# Signed afterwards, the same as at once, but for the signatures' times.
cmp "$work/signed/BUILDINFO.txt" "$work/resigned/BUILDINFO.txt" ||
  { echo "signed afterwards (--from), BUILDINFO.txt is not the one signed at once" >&2; exit 1; }
entries() { zipinfo -T "$1" | awk '$1 ~ /^-/ { print $7, $8 }'; } # each file's time and name
for zip in "$work/signed"/*.zip; do
  cmp <(entries "$zip") <(entries "$work/resigned/${zip##*/}") ||
    { echo "signed afterwards (--from), ${zip##*/} is dated otherwise" >&2; exit 1; }
done

# Each signed program, of either: verified, with its digest, the product's
# name and URL and the timestamp; the program it was underneath; of this
# version.
for program in {signed,resigned}-unpacked/{"$windows/hello.exe","$windows-conformance/conformance_test.exe"}; do
  signed=$work/$program
  program=${program#*/}
  verify "$signed" || { echo "$program: its signature does not verify:" >&2; cat "$work/verify.out" >&2; exit 1; }
  for expected in "Message digest algorithm  : SHA256" "Text description: hello" \
    "URL description: https://hello.invalid/" "Timestamp Server Signature verification: ok"; do
    grep -q -F "$expected" "$work/verify.out" ||
      { echo "$program: no \"$expected\" in:" >&2; cat "$work/verify.out" >&2; exit 1; }
  done
  LC_ALL=C osslsigncode remove-signature -in "$signed" -out "$work/removed.exe" >/dev/null
  cmp "$work/removed.exe" "$work/unsigned-unpacked/$program" ||
    { echo "$program: without its signature, it is not the unsigned release's" >&2; exit 1; }
  rm "$work/removed.exe"
  grep -q -a -F "hello $version (commit " "$signed" || { echo "$program: no version line" >&2; exit 1; }
done
# One byte of its code, inverted.
cp "$work/signed-unpacked/$windows/hello.exe" "$work/changed.exe"
byte=$(od -A n -t u1 -j 1024 -N 1 "$work/changed.exe")
printf '%b' "\\0$(printf %o $((byte ^ 255)))" | dd of="$work/changed.exe" bs=1 seek=1024 conv=notrunc status=none
if verify "$work/changed.exe"; then
  echo "hello.exe with a byte changed after signing still verifies" >&2
  exit 1
fi
echo "signed: both programs verify, with their timestamps, and a byte changed does not;" \
  "without their signatures, they are the unsigned release's"

# The conformance test, signed, passes against the signed hello.exe beside it.
status=0
"$source_dir/scripts/wine.sh" "$HELLO_WINE_PREFIX" \
  "$work/signed-unpacked/$windows-conformance/conformance_test.exe" </dev/null >"$work/conformance.out" 2>&1 ||
  status=$?
if ((status != 0)) || ! grep -q 'cases passed' "$work/conformance.out"; then
  echo "the signed programs' conformance test: status $status" >&2
  cat "$work/conformance.out" >&2
  exit 1
fi

# What changed is the Windows zips and BUILDINFO.txt: the Linux archive, its
# BUILDINFO.txt included, and the source are the unsigned release's.
for archive in "$work/unsigned"/*.tar.gz; do
  for signed in signed resigned; do
    cmp "$archive" "$work/$signed/$(basename "$archive")" ||
      { echo "$(basename "$archive"): signing the release ($signed) changed it" >&2; exit 1; }
  done
done
# The release's BUILDINFO.txt is the unsigned one and then the signature's
# lines: the certificate's subject and fingerprint, and the timestamp.
unsigned_length=$(wc -c <"$work/unsigned/BUILDINFO.txt")
cmp -n "$unsigned_length" "$work/unsigned/BUILDINFO.txt" "$work/signed/BUILDINFO.txt" ||
  { echo "signed, BUILDINFO.txt is not the unsigned one with lines added" >&2; exit 1; }
tail -c +"$((unsigned_length + 1))" "$work/signed/BUILDINFO.txt" >"$work/signature.txt"
# Only what BUILDINFO.txt describes: the signature's lines, and nothing that
# the signing printed besides (installing osslsigncode, say).
if [[ $(sed -n '1p; 2s/ by osslsigncode .*//p' "$work/signature.txt") != $'\nSigned with Authenticode (SHA-256),' ]]; then
  echo "signed, BUILDINFO.txt has more than the signature's lines:" >&2
  cat "$work/signature.txt" >&2
  exit 1
fi
for expected in ": hello.exe, conformance_test.exe" "$subject" "$fingerprint" "$timestamp_url"; do
  grep -q -F "$expected" "$work/signature.txt" ||
    { echo "BUILDINFO.txt lacks \"$expected\":" >&2; cat "$work/signature.txt" >&2; exit 1; }
done
for copy in {signed,resigned}-unpacked/{"$windows","$windows-conformance"}; do
  tr -d '\r' <"$work/$copy/BUILDINFO.txt" | cmp - "$work/signed/BUILDINFO.txt" ||
    { echo "$copy: its BUILDINFO.txt is not the release's" >&2; exit 1; }
done
# Each Windows archive's SBOM hashes its program as signed.
for program in {signed,resigned}-unpacked/{"$windows/hello.exe","$windows-conformance/conformance_test.exe"}; do
  hash=$(sha256sum <"$work/$program" | cut -d ' ' -f 1)
  grep -q -F "\"$hash\"" "$work/$(dirname "$program")/sbom.cdx.json" ||
    { echo "$program: its SBOM does not hash it as signed ($hash)" >&2; exit 1; }
done

# The passphrase: in none of the releases' files, nor in what they printed.
if grep -r -l -a -F "$passphrase" "$work"/{signed,resigned}{,-unpacked} "$work"/{signed,resigned}.log; then
  echo "the passphrase is in the files above" >&2
  exit 1
fi
# From either source, and a wrong one: every program that the signing
# starts, traced with its arguments, and what it prints; the wrong one stops
# it, and leaves the program as it was.
printf '%s\n' "$passphrase" >"$work/passphrase"
wrong=$(openssl rand -hex 16)
for source in variable file wrong; do
  program=$work/$source.exe
  cp "$work/unsigned-unpacked/$windows/hello.exe" "$program"
  status=0
  (
    unset HELLO_SIGNING_PASSWORD HELLO_SIGNING_PASSWORD_FILE
    case $source in
    variable) export HELLO_SIGNING_PASSWORD=$passphrase ;;
    file) export HELLO_SIGNING_PASSWORD_FILE=$work/passphrase ;;
    wrong) export HELLO_SIGNING_PASSWORD=$wrong ;;
    esac
    exec strace -f -qq -e trace=execve -s 4096 -o "$work/$source.trace" \
      "$source_dir/scripts/sign.sh" "$ca/signer.p12" https://hello.invalid/ "" "$program"
  ) >"$work/$source.out" 2>&1 || status=$?
  if grep -l -F -e "$passphrase" -e "$wrong" "$work/$source.trace" "$work/$source.out"; then
    echo "$source: the passphrase is on a command line, or in the output (the files above)" >&2
    exit 1
  fi
  case $source in
  wrong)
    if ((status == 0)) || ! cmp -s "$program" "$work/unsigned-unpacked/$windows/hello.exe"; then
      echo "a wrong passphrase: status $status, or the program changed" >&2
      exit 1
    fi
    ;;
  *)
    if ((status != 0)) || ! verify "$program"; then
      echo "$source: status $status" >&2
      cat "$work/$source.out" "$work/verify.out" >&2
      exit 1
    fi
    # The trace holds osslsigncode's command line.
    grep -q -F '["osslsigncode", "sign", ' "$work/$source.trace"
    ;;
  esac
done
echo "the passphrase, from the variable or the file, is in no output, file or command line;" \
  "a wrong one stops the signing"
