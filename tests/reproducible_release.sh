#!/bin/bash
# Packages the release twice at once, from copies of the source in two
# different folders, started seconds apart and under different umasks, and
# checks that the archives and SHA256SUMS are the same bytes, that the sums
# verify, and that no archive holds the folder it was made in:
#   reproducible_release.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The commit's time, as a checkout would date the files; the copies are no
# repositories of their own.
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

places=(first/a second/deeper/b)
masks=(022 077)
releases=()
for i in 0 1; do
  copy=$work/${places[$i]}
  mkdir -p "$copy"
  (cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$copy")
  (cd "$copy" && umask "${masks[$i]}" && bash scripts/release.sh >"$work/release-$i.log" 2>&1) &
  releases+=($!)
  sleep 3
done
for i in 0 1; do
  wait "${releases[$i]}" || { cat "$work/release-$i.log"; exit 1; }
done
first=$work/${places[0]}/dist
second=$work/${places[1]}/dist
if ! diff -r "$first" "$second"; then
  echo "two releases of the same commit differ" >&2
  exit 1
fi
(cd "$first" && sha256sum --quiet -c SHA256SUMS)
# No trace of the folder it was built in, in any archive.
for archive in "$first"/*; do
  case $archive in
  *.zip) unzip -p "$archive" ;;
  *.tar.gz) tar -xzOf "$archive" ;;
  *) continue ;;
  esac | grep -c -a -F "$work" >/dev/null && { echo "$archive holds the build folder's path" >&2; exit 1; }
done
(cd "$first" && ls -l | tail -n +2 && cat SHA256SUMS)
