#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted as the repo's
# .clang-format says; prints the places that differ and fails if any do.
# Fix them with: git ls-files '*.h' '*.cpp' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror
echo "format check: all tracked sources are formatted"
