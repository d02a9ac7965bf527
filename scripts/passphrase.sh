# Sourced by the scripts that sign: the signing key's passphrase, read once
# into $passphrase, from HELLO_SIGNING_PASSWORD, or else from the file that
# HELLO_SIGNING_PASSWORD_FILE names (a pipe will do), its line end taken off,
# and a CR before it, as Windows writes a file. The environment block a
# process starts with stays in its memory, where /proc/PID/environ shows it
# whatever the shell unsets, and every process forked from it has a copy.
# So, given the passphrase there, the script starts again at once without
# it, before it forks anything, the passphrase in a pipe named as its file:
# bash makes a here-string a pipe when it fits in one (64 KiB), and a file
# otherwise, which a passphrase openssl can read (1023 bytes at most, so
# 1023 characters at most) never needs. Only the shell's own expansions run
# before that: a command started would have the passphrase in its environment.
if [[ -v HELLO_SIGNING_PASSWORD ]]; then
  if ((${#HELLO_SIGNING_PASSWORD} > 1023)); then
    script=${0##*/}
    echo "${script%.sh}: HELLO_SIGNING_PASSWORD is longer than any passphrase openssl reads (1023 bytes)" >&2
    exit 2
  fi
  exec {passphrase_pipe}<<<"$HELLO_SIGNING_PASSWORD"
  unset HELLO_SIGNING_PASSWORD
  export HELLO_SIGNING_PASSWORD_FILE=/dev/fd/$passphrase_pipe
  exec "$BASH" -- "$0" "$@"
fi
if [[ -v HELLO_SIGNING_PASSWORD_FILE ]]; then
  passphrase=$(<"$HELLO_SIGNING_PASSWORD_FILE")
  passphrase=${passphrase%$'\r'}
  unset HELLO_SIGNING_PASSWORD_FILE
fi
