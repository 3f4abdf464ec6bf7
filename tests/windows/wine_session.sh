#!/usr/bin/env bash
# wine_session.sh start|stop: the Wine session the Windows test pass runs in.
#   start  makes the prefix named by WINEPREFIX the first time, then starts
#          its wineserver persistent, so that the many short runs of the
#          tool do not each start a server and its services (a run of
#          unveq.exe then costs about 25 ms instead of half a second)
#   stop   ends that wineserver and every Wine process of the prefix
# The environment (WINEPREFIX, WINEDEBUG, ...) comes from CTest.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must be set}"

case ${1:-} in
start)
    [ -f "${UNVEQ_TEST_TOOL:?}" ] ||
        { echo "no $UNVEQ_TEST_TOOL: build it first (see README)" >&2; exit 1; }
    mkdir -p "$WINEPREFIX"
    # A server left over by an interrupted run would otherwise be reused; a
    # persistent one that loses all clients still ends after 10 minutes.
    wineserver -k 2>/dev/null || true
    # The server keeps the output it was started with open: never the pipe
    # CTest reads to the end.
    wineserver -p600 > /dev/null 2>&1 < /dev/null
    # The services wineboot starts stay with the server and keep whatever
    # output they were given open: a log file, never the pipe of CTest.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i > "$WINEPREFIX/../wine-prefix.log" 2>&1 < /dev/null ||
            { cat "$WINEPREFIX/../wine-prefix.log" >&2; exit 1; }
    fi
    # One run, so that the first test does not pay for loading Wine.
    wine "$UNVEQ_TEST_TOOL" > /dev/null 2>&1 < /dev/null || true
    ;;
stop)
    wineserver -k 2>/dev/null || true
    ;;
*)
    echo "usage: wine_session.sh start|stop" >&2
    exit 2
    ;;
esac
