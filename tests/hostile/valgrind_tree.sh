#!/usr/bin/env bash
# valgrind_tree.sh CSVPANEL MODULE LISTING...: runs `csvpanel tree` (plain and --json), `find`
# and `du` on each listing under valgrind's memcheck. Any memory error or definite or indirect leak fails.
# csvpanel's own exit status (1 for a refused listing) is not a failure: refusals are
# among the cases, and valgrind reports with a status of its own.
set -u
csvpanel=$1
module=$2
shift 2
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: skipped"
  exit 77
fi
valgrind_status=97
failed=0
for listing in "$@"; do
  for command in "tree" "tree --json" "find *" "du --depth 9"; do
    log=$(mktemp)
    # The command's words split on purpose; the * stays a word of its own (no file globbing).
    set -f
    valgrind --quiet --error-exitcode=$valgrind_status --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --log-file="$log" "$csvpanel" --module "$module" $command "$listing" >/dev/null 2>&1
    status=$?
    set +f
    if [ $status -eq $valgrind_status ] || [ $status -gt 2 ]; then
      echo "FAILED: csvpanel $command $listing (status $status)"
      cat "$log"
      failed=1
    else
      echo "ok: csvpanel $command $(basename "$listing") (exit $status)"
    fi
    rm -f "$log"
  done
done
exit $failed
