#!/bin/sh
# Starts or stops the Wine server of the Windows tests' Wine prefix
# (WINEPREFIX). A persistent server spares every test program Wine's start.
#   wine-server.sh start WINESERVER WINE
#   wine-server.sh stop WINESERVER
set -eu
action=$1 server=$2
: "${WINEPREFIX:?WINEPREFIX names the Wine prefix}"
case $action in
start)
  wine=$3
  mkdir -p "$WINEPREFIX"
  # Its output goes nowhere: a server that outlives this script must not
  # hold the test runner's pipes open.
  # A server already running for this prefix is used as it is.
  "$server" -p </dev/null >/dev/null 2>&1 || true
  # The first program creates the prefix and starts Wine's own services.
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
  echo "Wine server running for $WINEPREFIX"
  ;;
stop)
  "$server" -k 2>/dev/null || true
  echo "Wine server stopped for $WINEPREFIX"
  ;;
*)
  echo "usage: wine-server.sh start WINESERVER WINE | stop WINESERVER" >&2
  exit 2
  ;;
esac
