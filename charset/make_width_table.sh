#!/usr/bin/env bash
# Generates charset/display_width_table.inc, the widths of the decoder's
# characters, from the decoder's own table and the Wide and Fullwidth ranges
# that make_width_table.cpp holds. Run it after make_table.sh; the output is
# committed.
#
#   bash charset/make_width_table.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Wall -Wextra -I.. -o "$work/make_width_table" make_width_table.cpp shift_jis.cpp
"$work/make_width_table" >display_width_table.inc
echo "wrote charset/display_width_table.inc"
