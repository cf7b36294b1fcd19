#!/usr/bin/env bash
# Enciphers the plain FLASH chip descriptions of data/src/FLASH into data/DEV/FLASH as ".dll"
# files with the sample description key. Usage: data/src/encipher.sh [path/to/qkprog]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
qkprog="${1:-$top/build/bin/qkprog}"
key="$top/data/DEV/description.key"
out="$top/data/DEV/FLASH"
mkdir -p "$out"
for source in "$here"/FLASH/*.dev; do
    model="$(basename "$source" .dev)"
    "$qkprog" desc encrypt --key-file "$key" "$source" "$out/$model.dll"
done
