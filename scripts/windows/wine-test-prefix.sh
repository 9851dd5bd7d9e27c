#!/usr/bin/env bash
# wine-test-prefix.sh: readies the Wine prefix WINEPREFIX names (made by wineboot) for the
# end-to-end tests in tests/wine/. Run it before starting the wineserver the tests share (it
# stops one that runs); it takes seconds only the first time:
#   - registers COM21 to COM24 under HKLM\Software\Wine\Ports, so that Wine lists them
#     under HARDWARE\DEVICEMAP\SERIALCOMM; each stands for a link $WINEPREFIX/sl-ports/comN
#     that a test points at a pseudo-terminal while it runs (Wine reads the list when its
#     server starts: a test registering its own pseudo-terminals would have to restart the
#     server that the tests running beside it use);
#   - removes the dosdevices/comN links (N from 30) that a killed test run left behind:
#     the tests take those numbers for the ports they map into the prefix.
set -euo pipefail
if [[ -z ${WINEPREFIX:-} || ! -f $WINEPREFIX/system.reg ]]; then
  echo "wine-test-prefix.sh: WINEPREFIX must name a prefix made by wineboot" >&2
  exit 2
fi
export WINEDEBUG=-all

ports=$WINEPREFIX/sl-ports
mkdir -p "$ports"
if ! grep -qF "$ports/com24" "$WINEPREFIX/system.reg"; then
  "$(dirname "$0")"/wine-com-ports COM21="$ports/com21" COM22="$ports/com22" COM23="$ports/com23" \
    COM24="$ports/com24" > /dev/null 2>&1
  wineserver -k 2> /dev/null || true  # the tests' own wineserver starts next
  # the registry written out before the tests' own wineserver starts
  timeout --kill-after=10 120 wineserver -w || { echo "wine-test-prefix.sh: wineserver -w did not end within 120 s" >&2; exit 1; }
fi
find "$WINEPREFIX/dosdevices" -maxdepth 1 -type l -regex '.*/com\([3-9][0-9]\)' -delete
