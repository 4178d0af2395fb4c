#!/bin/sh
# Takes this installation of Tarvosian away: the files it installed, then the
# folders it made, deepest first, each only if nothing else is in it by now.
set -eu
own=$(cd "$(dirname "$0")" && pwd)
files=$(cat "$own/installed-files")
folders=$(cat "$own/made-folders")
echo "$files" | while IFS= read -r file; do
    [ -z "$file" ] || rm -f "$file"
done
echo "$folders" | while IFS= read -r folder; do
    [ -z "$folder" ] || rmdir "$folder" 2>/dev/null || true
done
echo "Tarvosian is uninstalled from ${own%/*/*}"
