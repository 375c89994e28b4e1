#!/usr/bin/env bash
# Fails when the checkout holds untracked or modified files, as a test run
# that writes into the source tree leaves them. Build folders (build*/) and
# whatever .gitignore names do not count.
set -euo pipefail
cd "$(dirname "$0")/.."
dirty=$(git status --porcelain --untracked-files=all -- . ':(exclude)build*/' ':(exclude)build*')
if [ -n "$dirty" ]; then
  echo "check-clean-tree: the checkout is not clean after the run:"
  echo "$dirty"
  exit 1
fi
echo "check-clean-tree: the checkout is clean"
