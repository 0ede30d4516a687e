#!/usr/bin/env bash
# Checks what a user who builds, installs or unpacks the programs gets:
# a configure without GoogleTest that still builds the benchmark, an
# installation into a prefix, and the .tar.gz and .deb packages unpacked
# (not installed) and run. Needs the release build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# The report formats, each with its JSON Schema installed.
schemas=$(ls docs/schema/report-*.json | wc -l)
[ -x build/src/kovel/kovel ] || { echo "check-install: build the release preset first" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/CMakeCache.txt"

# The limits for 1000 ms, as every build must print them.
cat >"$tmp/limits.txt" <<'TABLE'
For each stage, you can run your solver for the following time:
30 nurses ---> 2.52 seconds
40 nurses ---> 4.41 seconds
50 nurses ---> 6.30 seconds
60 nurses ---> 8.19 seconds
80 nurses ---> 11.97 seconds
100 nurses ---> 15.75 seconds
120 nurses ---> 19.53 seconds
TABLE

# Runs the kovel found under a directory tree.
checkprograms() {
  local root=$1 what=$2
  [ -x "$root/bin/Benchmark_KOVEL" ] || fail "$what: no bin/Benchmark_KOVEL"
  [ -x "$root/bin/kovel" ] || fail "$what: no bin/kovel"
  [ -f "$root/share/doc/kovel/README.md" ] || fail "$what: no share/doc/kovel/README.md"
  for page in architecture building cluster compare kovel report-format warnings; do
    [ -f "$root/share/doc/kovel/docs/$page.md" ] || fail "$what: no share/doc/kovel/docs/$page.md"
  done
  [ -x "$root/share/kovel/calibrate-nodes.sbatch" ] || fail "$what: no share/kovel/calibrate-nodes.sbatch"
  [ -x "$root/share/kovel/run-nodes.sbatch" ] || fail "$what: no share/kovel/run-nodes.sbatch"
  for format in $(seq 1 "$schemas"); do
    [ -f "$root/share/kovel/schema/report-$format.json" ] || fail "$what: no share/kovel/schema/report-$format.json"
  done
  for page in Benchmark_KOVEL kovel kovel-solve kovel-calibrate kovel-compare kovel-show kovel-limits; do
    [ -f "$root/share/man/man1/$page.1.gz" ] || fail "$what: no man page $page"
  done
  [ -f "$root/share/bash-completion/completions/kovel" ] || fail "$what: no bash completion"
  [ -f "$root/share/zsh/vendor-completions/_kovel" ] || fail "$what: no zsh completion"
  [ -f "$root/share/fish/vendor_completions.d/kovel.fish" ] || fail "$what: no fish completion"
  [ "$("$root/bin/kovel" --version)" = "kovel $version" ] || fail "$what: kovel --version is not kovel $version"
  "$root/bin/kovel" limits --msecs 1000 | cmp -s - "$tmp/limits.txt" || fail "$what: wrong limits for 1000 ms"
  echo "check-install: $what: both programs, the README, kovel $version runs"
}

# 1. Configure needs neither GoogleTest nor anything beyond the compiler for
# the benchmark.
cmake -S . -B "$tmp/nogtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/nogtest.log"
grep -q "GoogleTest not found: the tests are not built" "$tmp/nogtest.log" || fail "no note about the missing tests"
cmake --build "$tmp/nogtest" -j"$(nproc)" --target Benchmark_KOVEL >/dev/null
[ -x "$tmp/nogtest/src/driver/Benchmark_KOVEL" ] || fail "Benchmark_KOVEL not built without GoogleTest"
echo "check-install: configured and built Benchmark_KOVEL without GoogleTest"

# 2. Installation into a prefix: the programs, the README and its pages, the licence, the
# job script, the man pages and the shell completion, nothing else.
cmake --install build --prefix "$tmp/prefix" >/dev/null
checkprograms "$tmp/prefix" "install"
[ -f "$tmp/prefix/share/doc/kovel/LICENSE" ] || fail "install: no LICENSE"
extra=$(cd "$tmp/prefix" && find . -type f | grep -v -x -e ./bin/Benchmark_KOVEL -e ./bin/kovel \
  -e ./share/doc/kovel/README.md -e ./share/doc/kovel/LICENSE -e ./share/kovel/calibrate-nodes.sbatch -e ./share/kovel/run-nodes.sbatch \
  -e './share/doc/kovel/docs/[a-z-]*\.md' -e ./share/doc/kovel/docs/compare-example.svg -e ./share/doc/kovel/docs/compare-page.png \
  -e './share/man/man1/[A-Za-z_-]*\.1\.gz' -e ./share/bash-completion/completions/kovel \
  -e ./share/zsh/vendor-completions/_kovel -e ./share/fish/vendor_completions.d/kovel.fish \
  -e './share/kovel/schema/report-[0-9]*\.json' -e './share/kovel/schema/run-[0-9]*\.json' || true)
[ -z "$extra" ] || fail "install: unexpected files: $extra"

# 3. The packages, unpacked.
(cd build && cpack -B "$tmp/packages" >/dev/null)
tarball="$tmp/packages/kovel-$version-Linux-$(uname -m).tar.gz"
deb="$tmp/packages/kovel_${version}_$(dpkg --print-architecture).deb"
[ -f "$tarball" ] || fail "no $(basename "$tarball") among: $(ls "$tmp/packages")"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$tmp/packages")"
mkdir "$tmp/tgz" "$tmp/deb"
tar -xzf "$tarball" -C "$tmp/tgz"
checkprograms "$tmp/tgz/kovel-$version-Linux-$(uname -m)" "tar.gz"
[ -f "$tmp/tgz/kovel-$version-Linux-$(uname -m)/share/doc/kovel/LICENSE" ] || fail "tar.gz: no LICENSE"
# The .tar.gz programs need no dynamic loader and no library of the system:
# they run alone in an otherwise empty root directory.
static_archive=$(sed -n 's/^KOVEL_STATIC_ARCHIVE:INTERNAL=//p' build/CMakeCache.txt)
if [ "$static_archive" = ON ]; then
  for program in Benchmark_KOVEL kovel; do
    if readelf -lW "$tmp/tgz/kovel-$version-Linux-$(uname -m)/bin/$program" | grep -q INTERP; then
      fail "tar.gz: $program is dynamically linked"
    fi
  done
  if [ "$(id -u)" -eq 0 ]; then
    mkdir "$tmp/jail"
    cp "$tmp/tgz/kovel-$version-Linux-$(uname -m)/bin/kovel" "$tmp/jail/"
    chroot "$tmp/jail" /kovel limits --msecs 1000 | cmp -s - "$tmp/limits.txt" ||
      fail "tar.gz: kovel does not run in an empty root directory"
    echo "check-install: tar.gz: statically linked; kovel runs in an empty root directory"
  else
    echo "check-install: tar.gz: statically linked (the empty-root run needs root)"
  fi
fi
dpkg-deb -x "$deb" "$tmp/deb"
checkprograms "$tmp/deb/usr" "deb"
readelf -lW "$tmp/deb/usr/bin/kovel" | grep -q INTERP || fail "deb: kovel is not dynamically linked"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
  case "$depends" in *"$lib"*) ;; *) fail "deb: Depends lacks $lib: $depends" ;; esac
done
echo "check-install: deb depends on: $depends"

# The .deb as Debian's own checker sees it: no error and no warning. Its
# copyright file holds the licence.
for line in "License: Expat" " Permission is hereby granted, free of charge" " SOFTWARE."; do
  grep -qF -- "$line" "$tmp/deb/usr/share/doc/kovel/copyright" || fail "deb: the copyright file lacks \"$line\""
done
[ -f "$tmp/deb/usr/share/doc/kovel/changelog.gz" ] || fail "deb: no changelog.gz"
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "deb: lintian: $lintian_out"
lintian_out=$(grep -v '^running with root privileges' <<<"$lintian_out" || true)
echo "check-install: deb: lintian finds no error or warning${lintian_out:+ ($(echo $lintian_out))}"

# 4. The RPM, where it was made: the static programs, no shared library
# required, and an install into an empty scratch root with rpm --root, in
# which kovel answers.
rpm_file="$tmp/packages/kovel-$version-1.$(uname -m).rpm"
if [ "$static_archive" = ON ] && command -v rpmbuild >/dev/null; then
  [ -f "$rpm_file" ] || fail "no $(basename "$rpm_file") among: $(ls "$tmp/packages")"
  files=$(rpm -qpl "$rpm_file")
  for f in /usr/bin/kovel /usr/bin/Benchmark_KOVEL /usr/share/doc/kovel/LICENSE /usr/share/man/man1/kovel.1.gz \
      /usr/share/doc/kovel/docs/report-format.md; do
    grep -qx "$f" <<<"$files" || fail "rpm: no $f in: $files"
  done
  requires=$(rpm -qpR "$rpm_file")
  if grep -q '\.so' <<<"$requires"; then fail "rpm: requires shared libraries: $requires"; fi
  mkdir "$tmp/rpmroot"
  # The scratch root has no shell for the job script's #!/bin/bash.
  rpm --root "$tmp/rpmroot" --initdb
  rpm --root "$tmp/rpmroot" --nodeps -i "$rpm_file" 2>"$tmp/rpm.err" || fail "rpm: $(cat "$tmp/rpm.err")"
  [ "$(rpm --root "$tmp/rpmroot" -q kovel)" = "kovel-$version-1.$(uname -m)" ] || fail "rpm: not installed"
  if [ "$(id -u)" -eq 0 ]; then
    chroot "$tmp/rpmroot" /usr/bin/kovel limits --msecs 1000 | cmp -s - "$tmp/limits.txt" ||
      fail "rpm: the installed kovel does not answer in the scratch root"
  else
    "$tmp/rpmroot/usr/bin/kovel" limits --msecs 1000 | cmp -s - "$tmp/limits.txt" ||
      fail "rpm: the installed kovel does not answer"
  fi
  echo "check-install: rpm: static programs, requires $(echo $requires | tr '\n' ' '); installed into a scratch root, kovel answers"
else
  echo "check-install: rpmbuild not installed or no static programs: no RPM made"
fi
