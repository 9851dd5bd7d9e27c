# Wine for the Windows tests, sourced by scripts/windows/windows-build.sh and ./test:
#   sl_wine_prefix DIR     makes the Wine prefix DIR once (wineboot -i) and exports WINEPREFIX
#                          and WINEDEBUG=-all for the commands that follow
#   sl_wine_server_start   starts the prefix's own wineserver, which outlives its last client by
#                          30 s, so one left behind by an interrupted run goes away by itself
#   sl_wine_server_stop    stops it again
# A wineserver of our own, started before any test, matters: a wineserver that a test's Wine
# process starts may take a pseudo-terminal as its controlling terminal, and when that closes
# it dumps its whole object table into the test's output.
# Each wait for Wine has a time limit (a Wine that hangs fails the command instead); one that
# passes says how long it took.

# sl_wine_timed SECONDS WHAT COMMAND...: runs COMMAND (its output dropped), killed after SECONDS.
sl_wine_timed() {
  local limit=$1 what=$2 start=${EPOCHREALTIME/./} status=0
  shift 2
  timeout --kill-after=10 "$limit" "$@" > /dev/null 2>&1 || status=$?
  if ((status == 124 || status == 137)); then
    echo "$what: no end after $limit s, stopped" >&2
    return 1
  fi
  local tenths=$(((${EPOCHREALTIME/./} - start) / 100000))
  echo "$what: $((tenths / 10)).$((tenths % 10)) s (limit $limit s)"
  return "$status"
}

sl_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Making the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # No Mono or Gecko: the programs are native code without web views.
    WINEDLLOVERRIDES="mscoree,mshtml=" sl_wine_timed 300 "Making the prefix (wineboot)" wineboot -i
    # the prefix is written out when its first wineserver ends
    sl_wine_timed 120 "Writing the prefix out (wineserver -w)" wineserver -w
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
  # the first start of the prefix's services, before any timing
  sl_wine_timed 120 "Starting the prefix's services" wine cmd /c exit
}

sl_wine_server_stop() {
  WINEPREFIX=$SL_WINE_SERVER wineserver -k 2> /dev/null || true
  SL_WINE_SERVER=
}
