#!/usr/bin/env bash
# Installs what the project needs, builds it, and starts the program. Arguments are passed on;
# with "cli" as the first argument the headless korvindel-cli is started instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bin="$here/build/bin"
if [ "${1:-}" = "cli" ]; then
  shift
  exec "$bin/korvindel-cli" "$@"
fi
if [ -x "$bin/korvindel" ]; then
  exec "$bin/korvindel" "$@"
fi
exec "$bin/korvindel-cli" "$@"
