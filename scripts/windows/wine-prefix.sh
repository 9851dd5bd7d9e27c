# Wine for the Windows tests, sourced by scripts/windows/windows-build.sh and ./test:
#   sl_wine_prefix DIR     makes the Wine prefix DIR once (wineboot -i) and exports WINEPREFIX
#                          and WINEDEBUG=-all for the commands that follow
#   sl_wine_server_start   starts the prefix's own wineserver, which outlives its last client by
#                          30 s, so one left behind by an interrupted run goes away by itself
#   sl_wine_server_stop    stops it again
# A wineserver of our own, started before any test, matters: a wineserver that a test's Wine
# process starts may take a pseudo-terminal as its controlling terminal, and when that closes
# it dumps its whole object table into the test's output.

sl_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Making the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # No Mono or Gecko: the programs are native code without web views.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > /dev/null 2>&1
    wineserver -w  # the prefix is written out when its first wineserver ends
  fi
}

sl_wine_server_start() {
  wineserver -k 2> /dev/null || true  # one left behind by a run that was killed
  # In the foreground, put in the background by the shell: a wineserver that daemonises
  # itself gets a session of its own and takes the first pseudo-terminal it opens as its
  # controlling terminal; when that closes (a pulled cable) the hang-up makes it dump its
  # whole object table into the output.
  wineserver -f -p30 &
  SL_WINE_SERVER=$WINEPREFIX
  wine cmd /c exit > /dev/null 2>&1  # the first start of the prefix's services, before any timing
}

sl_wine_server_stop() {
  WINEPREFIX=$SL_WINE_SERVER wineserver -k 2> /dev/null || true
  SL_WINE_SERVER=
}
