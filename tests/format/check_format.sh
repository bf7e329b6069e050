#!/bin/sh
# The C++ files listed in conforming.txt are in the style .clang-format
# describes and must stay so; the rest of the tree joins the list once it is
# reformatted at one time. Usage: check_format.sh CLANG_FORMAT SOURCE_DIR
set -eu
clang_format=$1
cd "$2"
grep -v -e '^#' -e '^$' tests/format/conforming.txt | xargs "$clang_format" --dry-run -Werror
