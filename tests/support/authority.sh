# shellcheck shell=bash
# A certificate authority that openssl makes for a test run, and what it
# issues. Sourced by the tests that sign:
#   authority FOLDER: the authority's key and certificate, FOLDER/ca.key
#     and FOLDER/ca.pem, valid for two days
#   issue FOLDER NAME SUBJECT EXTENDED_KEY_USAGE|'' [DAYS [AHEAD]]: a key
#     and a certificate of the authority's for it, FOLDER/NAME.key and
#     NAME.pem, valid for DAYS days (2; -1 has it expired already) from
#     AHEAD days on (0; 400 has it not valid yet, longer than the
#     authority is); once the authority serves, the certificate names its
#     revocation list there, as a commercial authority's do
#   pkcs12 FOLDER NAME P12 PASSPHRASE [OPENSSL_OPTIONS...]: NAME's key, its
#     certificate and the authority's in the file P12, as openssl pkcs12
#     -export writes them with those options (-legacy: the older ciphers)
#   serve FOLDER: the authority on loopback, Python's HTTP server started
#     in the background ($! is its process, for the caller to end; it ends
#     too when the caller does, however that ends), at the
#     URL in FOLDER/url: an RFC 3161 timestamp for a POST there (openssl
#     ts, by its certificate FOLDER/timestamps.pem), and its revocation
#     list, empty at first, at URL/ca.crl
#   revoke FOLDER NAME: NAME's certificate on the authority's revocation list

authority() { # folder
  mkdir -p "$1"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/ca.key" -out "$1/ca.pem" -days 2 \
    -subj "/CN=hello test authority" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

issue() { # folder, name, subject, extended key usage or '', days, days ahead
  openssl req -newkey rsa:2048 -nodes -keyout "$1/$2.key" -out "$1/$2.csr" -subj "$3" 2>/dev/null
  {
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n'
    [[ -z $4 ]] || printf 'extendedKeyUsage=%s\n' "$4"
    [[ ! -e $1/url ]] || printf 'crlDistributionPoints=URI:%sca.crl\n' "$(cat "$1/url")"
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

serve() { # folder
  # Its files named from the authority's folder, where openssl runs: a path
  # in the configuration would be read as openssl's syntax, quotes and all.
  cat >"$1/authority.cnf" <<'EOF'
[ca]
default_ca = revocations
[revocations]
database = revoked.txt
crlnumber = crl.serial
certificate = ca.pem
private_key = ca.key
default_md = sha256
default_crl_days = 2
[tsa]
default_tsa = timestamps
[timestamps]
serial = timestamps.serial
signer_cert = timestamps.pem
signer_key = timestamps.key
certs = ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.0.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
  : >"$1/revoked.txt"
  echo 01 >"$1/crl.serial"
  revocation_list "$1"
  /usr/bin/python3 - "$1" >"$1/port" 2>"$1/server.log" <<'EOF' &
import ctypes, http.server, signal, subprocess, sys
# Ended with the test that started it, however that ends (PR_SET_PDEATHSIG).
ctypes.CDLL(None).prctl(1, signal.SIGTERM)
class Authority(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *arguments, **options):
        super().__init__(*arguments, directory=sys.argv[1], **options)
    def do_POST(self):
        request = self.rfile.read(int(self.headers["Content-Length"]))
        answer = subprocess.run(["openssl", "ts", "-reply", "-config", "authority.cnf", "-queryfile", "/dev/stdin",
                                 "-out", "/dev/stdout"], input=request, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, cwd=sys.argv[1], check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
  local _
  for _ in {1..100}; do [[ ! -s $1/port ]] || break; sleep 0.1; done
  [[ -s $1/port ]] || { echo "the authority's server did not start:" >&2; cat "$1/server.log" >&2; return 1; }
  echo "http://127.0.0.1:$(cat "$1/port")/" >"$1/url"
  issue "$1" timestamps "/CN=hello test timestamps" critical,timeStamping
}

revoke() { # folder, name
  (cd "$1" && openssl ca -config authority.cnf -revoke "$2.pem" 2>/dev/null)
  revocation_list "$1"
}

revocation_list() { # folder: its CRL anew, in DER, as a distribution point serves it
  (cd "$1" && openssl ca -config authority.cnf -gencrl 2>/dev/null | openssl crl -outform DER -out ca.crl)
}
