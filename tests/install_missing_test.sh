#!/bin/bash
# scripts/install_missing.sh run by a user who is not root (nobody, when
# root runs this), on a table of probes: with something missing, it names
# each probe that failed with its package, says that installing needs root
# and how, on standard error, and ends with status 69, having installed
# nothing and taken no lock; with nothing missing it says nothing and ends
# with 0.
#   install_missing_test.sh SOURCE_DIR
set -euo pipefail
script=$1/scripts/install_missing.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# As nobody, the script read from standard input: nobody may have no way to
# the source folder, nor to the scratch one.
as_other_user() {
  if ((EUID == 0)); then
    (cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups bash -s -- "$@") <"$script"
  else
    bash "$script" "$@"
  fi
}

# Arguments, separated by spaces; the status; the words each line of
# standard error must hold, lines separated by "|" (none for silence).
cases=(
  "strace:strace hello-no-such-package:hello-no-such-command;69;not found: hello-no-such-command (package hello-no-such-package)|installing needs root: as root, apt-get install hello-no-such-package"
  "hello-no-such-package:/no/such/file bash:bash;69;not found: /no/such/file (package hello-no-such-package)|installing needs root: as root, apt-get install hello-no-such-package"
  "--no-recommends a-package:hello-no-such-command b-package:/no/such/file;69;not found: hello-no-such-command (package a-package), /no/such/file (package b-package)|installing needs root: as root, apt-get install --no-install-recommends a-package b-package"
  "bash:bash coreutils:/bin/ls;0;"
)
for case in "${cases[@]}"; do
  IFS=';' read -r arguments expected_status expected_lines <<<"$case"
  read -r -a argument_list <<<"$arguments"
  status=0
  as_other_user "${argument_list[@]}" >"$work/out" 2>"$work/err" || status=$?
  problems=()
  ((status == expected_status)) || problems+=("status $status, not $expected_status")
  [[ ! -s $work/out ]] || problems+=("standard output: $(cat "$work/out")")
  IFS='|' read -r -a expected <<<"$expected_lines"
  mapfile -t said <"$work/err"
  if ((${#said[@]} != ${#expected[@]})); then
    problems+=("${#said[@]} lines on standard error, not ${#expected[@]}")
  else
    for i in "${!expected[@]}"; do
      [[ ${said[i]} == *"${expected[i]}"* ]] || problems+=("line $((i + 1)) lacks \"${expected[i]}\"")
    done
  fi
  if ((${#problems[@]} == 0)); then
    echo "ok:     $arguments: status $status"
  else
    echo "FAILED: $arguments: $(printf '%s; ' "${problems[@]}")"
    sed 's/^/  standard error: /' "$work/err"
    failures=$((failures + 1))
  fi
done
((failures == 0))
