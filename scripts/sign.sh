#!/bin/bash
# Signs Windows programs in place with Authenticode (SHA-256), by
# osslsigncode, with a code-signing key and its certificate chain in a
# PKCS#12 file; the signature names the product and the project's URL, and
# is timestamped by the RFC 3161 server named, if any:
#   scripts/sign.sh KEY.p12 PROJECT_URL TIMESTAMP_URL|'' PROGRAM...
# The key's passphrase comes from HELLO_SIGNING_PASSWORD, or else from the
# file that HELLO_SIGNING_PASSWORD_FILE names (read once: a pipe will do),
# and reaches the tools through a pipe: never a command line, never a file
# of ours, never the environment of a program this starts. The certificate
# must be within its validity and for code signing, or nothing is signed.
# Each program, signed, must verify (osslsigncode verify, which fetches the
# revocation lists that the certificates name) against the chain in the
# key file, its timestamp against that chain or the system's authorities;
# and, its signature removed again, must be the bytes it was, so that a
# signed program is the reproducible one plus a signature and nothing
# else. A program is replaced only once it has passed both.
# Prints what BUILDINFO.txt says of the signature: the programs, and the
# certificate's subject and fingerprints.
set -euo pipefail
shopt -s inherit_errexit
# (No command before it: the folder named by the shell alone.)
[[ $0 == */* ]] && scripts=${0%/*} || scripts=.
# shellcheck source=scripts/passphrase.sh
. "$scripts/passphrase.sh"
# Stops with a status and a line, then what a tool said, from its log.
stop() { # status, line[, log]
  echo "$2" >&2
  [[ -z ${3-} ]] || cat "$3" >&2
  exit "$1"
}
(($# >= 4)) || stop 2 "usage: scripts/sign.sh KEY.p12 PROJECT_URL TIMESTAMP_URL|'' PROGRAM..."
key=$1 project_url=$2 timestamp_url=$3
shift 3
[[ -v passphrase ]] || stop 2 "sign: the key's passphrase goes in HELLO_SIGNING_PASSWORD, or in a file
that HELLO_SIGNING_PASSWORD_FILE names"
[[ -r $key ]] || stop 2 "sign: cannot read the key $key"
# Sent ended by a line feed, which both tools take off, by printf, a builtin.
send_passphrase() { printf '%s\n' "$passphrase"; }
"$(dirname "$0")/install_missing.sh" osslsigncode:osslsigncode openssl:openssl \
  ca-certificates:/etc/ssl/certs/ca-certificates.crt

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The certificate that goes with the key (a wrong passphrase stops here),
# and the authorities' above it; -legacy reads a PKCS#12 file of the older
# ciphers (RC2) too, as osslsigncode does.
for certificates in clcerts cacerts; do
  send_passphrase | LC_ALL=C openssl pkcs12 -legacy -in "$key" -passin stdin -nokeys "-$certificates" \
    -out "$work/$certificates.pem" >"$work/log" 2>&1 ||
    stop 1 "sign: openssl cannot read the certificates in $key, a PKCS#12 file, with that passphrase; it says:" "$work/log"
done
mv "$work/clcerts.pem" "$work/certificate.pem"
mv "$work/cacerts.pem" "$work/chain.pem"
[[ -s $work/chain.pem ]] ||
  stop 1 "sign: $key holds no chain, the certificates of the authorities above its own, which it is verified against"
certificate_field() { # openssl x509's options for one field: its value
  LC_ALL=C openssl x509 -in "$work/certificate.pem" -noout "$@" | sed 's/^[^=]*=//'
}
subject=$(certificate_field -subject -nameopt RFC2253,-esc_msb,sep_comma_plus_space)
sha256=$(certificate_field -fingerprint -sha256 | tr -d :)
sha1=$(certificate_field -fingerprint -sha1 | tr -d :)
# A signature Windows would reject is no release's: the certificate must
# verify now against its chain, which holds it within its validity, and
# be for code signing, which openssl verify has no purpose for.
# Run where the files are, whose names its verdict repeats.
(cd "$work" && LC_ALL=C openssl verify -no-CApath -no-CAstore -CAfile chain.pem certificate.pem) \
  >"$work/log" 2>&1 || stop 1 "sign: the certificate of $key, valid from $(certificate_field \
  -startdate -dateopt iso_8601) until $(certificate_field -enddate -dateopt iso_8601), does not \
verify now against the chain in the file; openssl verify says:" "$work/log"
usage=$(LC_ALL=C openssl x509 -in "$work/certificate.pem" -noout -ext extendedKeyUsage)
[[ -z $usage || $usage == *"Code Signing"* ]] ||
  stop 1 "sign: the certificate of $key is not for code signing (its extended key usage)"
# A timestamp's authority is one that the system trusts (osslsigncode's
# default), or the signer's own.
cat "$work/chain.pem" /etc/ssl/certs/ca-certificates.crt >"$work/timestamp_authorities.pem"

names=()
for program in "$@"; do
  # osslsigncode says "Succeeded" on standard output, which is BUILDINFO.txt's.
  # It waits for a timestamp server without end: two minutes are enough.
  send_passphrase | LC_ALL=C timeout 120 osslsigncode sign -pkcs12 "$key" -readpass /dev/stdin -h sha256 \
    -n hello -i "$project_url" ${timestamp_url:+-ts "$timestamp_url"} \
    -in "$program" -out "$work/signed" >"$work/log" 2>&1 ||
    stop 1 "sign: osslsigncode could not sign $program:" "$work/log"
  LC_ALL=C osslsigncode verify -CAfile "$work/chain.pem" -TSA-CAfile "$work/timestamp_authorities.pem" \
    -in "$work/signed" >"$work/log" 2>&1 ||
    stop 1 "sign: $program, signed, does not verify against the chain in $key; osslsigncode verify says:" "$work/log"
  # A timestamp that does not verify, osslsigncode verify passes over,
  # checking the certificate at the present time instead.
  [[ -z $timestamp_url ]] || grep -q -F 'Timestamp Server Signature verification: ok' "$work/log" ||
    stop 1 "sign: $program, signed, has a timestamp that does not verify against the chain in $key \
or the system's authorities; osslsigncode verify says:" "$work/log"
  LC_ALL=C osslsigncode remove-signature -in "$work/signed" -out "$work/unsigned" >"$work/log" 2>&1 ||
    stop 1 "sign: osslsigncode could not take the signature off $program again:" "$work/log"
  cmp -s "$work/unsigned" "$program" ||
    stop 1 "sign: $program, signed, then its signature removed, is not the program it was"
  mv "$work/signed" "$program"
  rm "$work/unsigned"
  names+=("$(basename "$program")")
  echo "checked: $(basename "$program") signed, verified against the chain in the key file," \
    "and without its signature the program it was" >&2
done

echo
echo "Signed with Authenticode (SHA-256), by osslsigncode" \
  "$(LC_ALL=C osslsigncode --version | sed -n '1s/^osslsigncode \([^,]*\).*/\1/p'):" \
  "$(printf '%s, ' "${names[@]}" | sed 's/, $//')"
echo "  certificate's subject  $subject"
echo "  SHA-256 fingerprint    $sha256"
echo "  SHA-1 thumbprint       $sha1 (as Windows shows it)"
if [[ -n $timestamp_url ]]; then
  echo "  timestamped by         $timestamp_url"
else
  echo "  not timestamped: the signatures are valid only while the certificate is"
fi
echo "Without its signature (osslsigncode remove-signature), each is the bytes that the"
echo "packages above give."
