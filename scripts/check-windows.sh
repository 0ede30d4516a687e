#!/usr/bin/env bash
# Checks the Windows package a contestant downloads: cpack's .zip in
# build-windows/ holds the two programs, the README and its pages, the licence and a
# plain-text quick start, the programs need
# no DLL beyond Windows' own, and the unpacked kovel.exe runs under Wine.
# Needs the windows preset built and Wine's wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-windows: $*" >&2; exit 1; }
[ -f build-windows/CMakeCache.txt ] || fail "build the windows preset first"
wine=$(sed -n 's/^KOVEL_WINE:FILEPATH=//p' build-windows/CMakeCache.txt)
[ -x "$wine" ] || fail "no wine64 found when the windows preset was configured"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd build-windows && cpack >"$tmp/cpack.log") || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
zip=build-windows/kovel-$version-Windows-x86_64.zip
[ -f "$zip" ] || fail "no $zip"
(cd "$tmp" && cmake -E tar xf "$OLDPWD/$zip")
dir=$tmp/kovel-$version-Windows-x86_64
for f in Benchmark_KOVEL.exe kovel.exe README.md LICENSE QUICKSTART.txt docs/report-format.md docs/warnings.md; do
  [ -f "$dir/$f" ] || fail "the .zip has no $f"
done
# The JSON Schema of each report format, for organisers' own checks.
for format in $(seq 1 "$(ls docs/schema/report-*.json | wc -l)"); do
  [ -f "$dir/schema/report-$format.json" ] || fail "the .zip has no schema/report-$format.json"
done
extra=$(cd "$dir" && find . -type f | grep -v -x -e ./Benchmark_KOVEL.exe -e ./kovel.exe -e ./README.md \
  -e ./LICENSE -e ./QUICKSTART.txt -e './docs/[a-z-]*\.md' -e ./docs/compare-example.svg -e ./docs/compare-page.png \
  -e './schema/report-[0-9]*\.json' -e './schema/run-[0-9]*\.json' || true)
[ -z "$extra" ] ||
  fail "the .zip holds more than the programs, the README and its pages, the schemas, the licence and the quick start: $extra"
# The quick start reads as lines in any Windows editor: CR-LF throughout.
lines=$(wc -l <"$dir/QUICKSTART.txt")
[ "$(grep -c $'\r$' "$dir/QUICKSTART.txt")" = "$lines" ] || fail "QUICKSTART.txt has lines without CR-LF"
grep -q "kovel.exe calibrate --label my-laptop --output my-laptop.json" "$dir/QUICKSTART.txt" ||
  fail "QUICKSTART.txt does not give the calibrate line"

# Windows' own DLLs only: no C++ runtime, no threads library.
for exe in Benchmark_KOVEL.exe kovel.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$dir/$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      kernel32.dll|msvcrt.dll|shell32.dll) ;;
      *) fail "$exe needs $dll, which Windows does not have" ;;
    esac
  done
  echo "check-windows: $exe imports only $dlls"
done

export WINEDEBUG=-all WINEPREFIX=$PWD/build-windows/wine
[ "$("$wine" "$dir/kovel.exe" --version)" = "kovel $version" ] || fail "the unpacked kovel.exe does not run"
"$wine" "$dir/kovel.exe" limits --msecs 1000 | grep -qx '120 nurses ---> 19.53 seconds' ||
  fail "the unpacked kovel.exe prints wrong limits"
echo "check-windows: $zip unpacked; kovel.exe $version runs under Wine"
# The Wine server these runs started ends with them.
server=$(sed -n 's/^KOVEL_WINESERVER:FILEPATH=//p' build-windows/CMakeCache.txt)
[ -x "$server" ] && "$server" -k 2>/dev/null || true
