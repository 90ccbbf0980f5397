#!/usr/bin/env bash
# The Linux package, as a user gets it:
#
#   package_test.sh --case NAME --deb FILE --build DIR --expected FILE --uri URI --work DIR
#
#   contents        the package holds exactly the files the install rules promise
#   lintian         Debian's package checker reports no error
#   install_prefix  `cmake --install` into a fresh prefix gives the package's tree
#   system_install  dpkg installs it; the tool, its manual page, its bash
#                   completion and the LV2 bundle are where users and hosts look;
#                   removing it leaves none of its files behind
set -uo pipefail

case_name= deb= build= expected= uri= work=
while [ $# -gt 0 ]; do
  case $1 in
    --case) case_name=$2 ;;
    --deb) deb=$2 ;;
    --build) build=$2 ;;
    --expected) expected=$2 ;;
    --uri) uri=$2 ;;
    --work) work=$2 ;;
    *) echo "package_test: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

package=q-lumen
. "$(dirname "$0")/../support/checks.sh"

# The package's regular files and links, as paths under /.
package_files() {
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print $6 }' | sort
}

case_contents() {
  local diff
  if ! diff=$(diff <(sed 's/#.*//; /^[[:space:]]*$/d' "$expected" | sort) <(package_files)); then
    fail "the package's files differ from the promised list (< promised, > packed):"$'\n'"$diff"
  fi
  local field
  for field in Package Version Section Maintainer Depends Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
  done
  expect_equal "section" sound "$(dpkg-deb -f "$deb" Section)"
  # Depends comes from the binaries' own needs.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  case $depends in
    *libsndfile1*libstdc++6*|*libstdc++6*libsndfile1*) ;;
    *) fail "Depends does not name libsndfile1 and libstdc++6: $depends" ;;
  esac
}

case_lintian() {
  local report
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')
  echo "$report"
  if grep -q '^E:' <<<"$report"; then
    fail "lintian reports errors"
  fi
}

case_install_prefix() {
  local prefix=$work/prefix unpacked=$work/unpacked
  rm -rf "$prefix" "$unpacked"
  mkdir -p "$unpacked"
  if ! cmake --install "$build" --prefix "$prefix/usr" --strip >"$work/install.log" 2>&1; then
    fail "cmake --install failed: $(tail -n 5 "$work/install.log")"
    return
  fi
  dpkg-deb -x "$deb" "$unpacked"
  local diff
  if ! diff=$(diff <(cd "$prefix" && find . -printf '%y %m %p\n' | sort) \
                   <(cd "$unpacked" && find . -printf '%y %m %p\n' | sort)); then
    fail "the installed tree differs from the package's (< install, > package):"$'\n'"$diff"
  fi
  if ! diff -r "$prefix" "$unpacked" >"$work/content.diff" 2>&1; then
    fail "file contents differ: $(head -n 5 "$work/content.diff")"
  fi
}

# What bash completion offers for the words of COMMAND LINE, the last one
# being completed, as a user's interactive shell would (completion loaded on
# demand from the system's folder).
completions() {
  bash --norc --noprofile -c '
    . /usr/share/bash-completion/bash_completion
    _completion_loader qlumen >/dev/null 2>&1
    spec=$(complete -p qlumen 2>/dev/null) || { echo "NO-COMPLETION"; exit; }
    function=$(sed -n "s/.*-F \([^ ]*\).*/\1/p" <<<"$spec")
    COMP_WORDS=("$@")
    COMP_CWORD=$(( $# - 1 ))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$function" qlumen "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' completions "$@"
}

case_system_install() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP [$case_name]: installing a package needs root"
    exit 77
  fi
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIP [$case_name]: $package is installed on this machine already; left as it is"
    exit 77
  fi
  # However the case ends, the machine is left without the package.
  trap 'dpkg -r "$package" >/dev/null 2>&1 || true' EXIT
  local files
  files=$(package_files)
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" \
       >"$work/apt.log" 2>&1; then
    fail "apt-get install failed: $(tail -n 5 "$work/apt.log")"
    return
  fi

  local version
  version=$(dpkg-deb -f "$deb" Version)
  case $(env -i PATH=/usr/bin:/bin qlumen --version) in
    "qlumen $version "*) ;;
    *) fail "qlumen --version does not give $version: $(qlumen --version 2>&1)" ;;
  esac
  expect_equal "man -w qlumen" /usr/share/man/man1/qlumen.1.gz "$(man -w qlumen 2>&1)"
  if ! env -i PATH=/usr/bin:/bin HOME="$work" lv2ls | grep -qxF "$uri"; then
    fail "lv2ls does not list $uri"
  fi
  expect_equal "completion of 'qlumen render --pre'" --preset "$(completions qlumen render --pre)"
  expect_equal "completion of 'qlumen render --preset Ro'" Rock "$(completions qlumen render --preset Ro)"
  expect_equal "completion of 'qlumen render --preset TV'" 'TV\ News' "$(completions qlumen render --preset TV)"
  expect_equal "completion of 'qlumen render --type fl'" flac "$(completions qlumen render --type fl)"
  expect_equal "completion of 'qlumen pre'" presets "$(completions qlumen pre)"

  trap - EXIT
  if ! dpkg -r "$package" >"$work/remove.log" 2>&1; then
    fail "dpkg -r failed: $(tail -n 5 "$work/remove.log")"
  fi
  local file
  while read -r file; do
    [ -e "$file" ] || [ -L "$file" ] && fail "$file is left after dpkg -r"
  done <<<"$files"
  local bundle
  bundle=$(grep -m1 -o '^/usr/lib/lv2/[^/]*' <<<"$files")
  if [ -z "$bundle" ]; then
    fail "the package holds no LV2 bundle"
  elif [ -e "$bundle" ]; then
    fail "the LV2 bundle's folder $bundle is left after dpkg -r"
  fi
}

mkdir -p "$work"
case $case_name in
  contents|lintian|install_prefix|system_install) "case_$case_name" ;;
  *) echo "package_test: unknown case '$case_name'" >&2; exit 2 ;;
esac
if [ "$failures" -gt 0 ]; then
  echo "package_test [$case_name]: $failures checks failed" >&2
  exit 1
fi
echo "package_test [$case_name]: passed"
