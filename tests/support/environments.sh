# Sourced by the signing tests: what an strace -f trace (of execve, clone,
# clone3, fork and vfork, with -v) says of where secrets went. A program's
# environment block is what its execve passed it, and a forked process keeps
# its parent's; the trace's first line is the traced program's start, which
# alone may hold a secret, until it starts again without it, forking nothing
# before. Prints a line for each way that is not so, nothing when it is.
#   secrets_in_environments TRACE NAME SECRET...
secrets_in_environments() {
  local trace=$1 name=$2
  shift 2
  SECRETS=$(printf '%s\n' "$@") NAME=$name awk '
    BEGIN { count = split(ENVIRON["SECRETS"], secrets, "\n") }
    function secret(line,  i) { for (i = 1; i <= count; i++) if (secrets[i] != "" && index(line, secrets[i])) return 1; return 0 }
    NR == 1 { if (secret($0)) holder = $1; next }
    secret($0) && !started++ { first_started = $1 }
    $1 == holder && / = 0$/ && (/^[0-9]+ execve\(/ || /^[0-9]+ <\.\.\. execve resumed>/) { holder = "" }
    $1 == holder && /^[0-9]+ (<\.\.\. )?(clone3?|v?fork)[( ]/ && / = [0-9]+$/ && !forked++ {
      first_forked = $NF
    }
    END {
      if (started) print "programs started with the passphrase in their arguments or environment: " started ", " \
        "process " first_started " first"
      if (forked) print ENVIRON["NAME"] ", the passphrase in its environment, started " forked " processes, " \
        "process " first_forked " first"
    }' "$trace"
}
