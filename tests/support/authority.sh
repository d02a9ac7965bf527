# shellcheck shell=bash
# A certificate authority that openssl makes for a test run, and what it
# issues. Sourced by the tests that sign:
#   authority FOLDER: the authority's key and certificate, FOLDER/ca.key
#     and FOLDER/ca.pem, valid for two days
#   issue FOLDER NAME SUBJECT EXTENDED_KEY_USAGE|'' [DAYS [AHEAD]]: a key
#     and a certificate of the authority's for it, FOLDER/NAME.key and
#     NAME.pem, valid for DAYS days (2; -1 has it expired already) from
#     AHEAD days on (0; 400 has it not valid yet, longer than the
#     authority is)
#   pkcs12 FOLDER NAME P12 PASSPHRASE [OPENSSL_OPTIONS...]: NAME's key, its
#     certificate and the authority's in the file P12, as openssl pkcs12
#     -export writes them with those options (-legacy: the older ciphers)

authority() { # folder
  mkdir -p "$1"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/ca.key" -out "$1/ca.pem" -days 2 \
    -subj "/CN=hello test authority" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
}

issue() { # folder, name, subject, extended key usage or '', days, days ahead
  openssl req -newkey rsa:2048 -nodes -keyout "$1/$2.key" -out "$1/$2.csr" -subj "$3" 2>/dev/null
  {
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n'
    [[ -z $4 ]] || printf 'extendedKeyUsage=%s\n' "$4"
  } >"$1/$2.ext"
  # OpenSSL 3.0's x509 takes no start date: a certificate's validity starts
  # when it issues it, on a clock moved ahead if need be.
  local clock=()
  [[ -z ${6-} ]] || clock=(faketime "+$6 days")
  "${clock[@]}" openssl x509 -req -in "$1/$2.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -CAcreateserial \
    -days "${5:-2}" -extfile "$1/$2.ext" -out "$1/$2.pem" 2>/dev/null
}

pkcs12() { # folder, name, file, passphrase, openssl's options
  local folder=$1 name=$2 file=$3
  # The passphrase through the environment, not on a command line.
  PASSPHRASE=$4 openssl pkcs12 -export "${@:5}" -inkey "$folder/$name.key" -in "$folder/$name.pem" \
    -certfile "$folder/ca.pem" -passout env:PASSPHRASE -out "$file"
}
