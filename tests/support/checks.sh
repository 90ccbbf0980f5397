#!/usr/bin/env bash
# Counted checks for the shell tests. Sourced; the test sets $case_name.
#
#   fail TEXT                          counts a failed check of the case
#   expect_equal WHAT EXPECTED ACTUAL  fails when the two differ
#
# $failures holds the count; a test exits non-zero when it is not 0.
failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}
expect_equal() {  # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1: expected '$2', got '$3'"
  fi
}
