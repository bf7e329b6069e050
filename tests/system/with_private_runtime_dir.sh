#!/bin/sh
# with_private_runtime_dir.sh COMMAND...
# Runs COMMAND with a runtime folder of its own, so the accessibility bus it
# starts never meets another run's socket; the folder goes afterwards.
dir=$(mktemp -d) || exit 1
chmod 700 "$dir"
XDG_RUNTIME_DIR="$dir" "$@"
code=$?
rm -rf "$dir"
exit "$code"
