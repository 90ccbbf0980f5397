#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says.
#
#   tools/check-format.sh        lists the files that are not, exits 1 if any
#   tools/check-format.sh --fix  formats them in place
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'format: not as .clang-format says: %s\n' "${unformatted[@]}" >&2
  echo "format: run tools/check-format.sh --fix" >&2
  exit 1
fi
echo "format: all ${#files[@]} C++ files formatted"
