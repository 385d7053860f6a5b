#!/usr/bin/env bash
# install_test.sh BUILD_DIR: installs the build into a staging folder (DESTDIR)
# and checks what a desktop and a user meet there.
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
prefix_of() { sed -n "s/^$1:STRING=//p;s/^$1:PATH=//p" "$build/CMakeCache.txt"; }
gui="$(prefix_of VQ_BUILD_GUI)"

expect_file() { [ -f "$root/$1" ] || fail "missing $1"; }
expect_file bin/vq
expect_file share/man/man1/vq.1
module="$(find "$root" -name vq_movie.so)"
[ -n "$module" ] || fail "missing the movie module vq_movie.so"

programs=()
for p in panoview panorec ringconv; do
  [ -x "$build/programs/$p/$p" ] && programs+=("$p")
done
if [ "$gui" != "OFF" ] && [ ${#programs[@]} -eq 0 ]; then fail "no windowed program was built"; fi
for p in "${programs[@]}"; do
  expect_file "bin/$p"
  entry="$root/share/applications/$p.desktop"
  if [ -f "$entry" ]; then
    desktop-file-validate "$entry" || fail "$p.desktop is not valid"
    grep -q "^Exec=$p %f$" "$entry" || fail "$p.desktop does not start $p with a file"
    grep -q "^MimeType=.*video/x-msvideo;" "$entry" || fail "$p.desktop does not open AVI movies"
  else
    fail "missing share/applications/$p.desktop"
  fi
done
if [ ${#programs[@]} -gt 0 ]; then
  expect_file share/doc/vq360/vq_video.pdf
  for size in 16 22 24 32 48 64 128 256; do
    icon="$root/share/icons/hicolor/${size}x${size}/apps/vq360.png"
    if [ -f "$icon" ]; then
      file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not $size x $size"
    else
      fail "missing the ${size}x${size} icon"
    fi
  done
fi

# The manual page reads, and lists every command of `vq help`.
# Wide enough not to break a line; spaces squeezed, as the page indents.
page="$(LC_ALL=C MANWIDTH=1000 man -l "$root/share/man/man1/vq.1" 2>&1 | tr -s ' \n' '  ')" ||
  fail "man -l cannot read vq.1"
help="$("$root/bin/vq" help)"
while read -r line; do
  case "$line" in
    vq\ *) grep -qF -- "$line" <<<"$page" || fail "the manual page lacks: $line" ;;
  esac
done <<<"$help"
grep -qF "$("$root/bin/vq" --version)" <<<"$page" || fail "the manual page does not give the version"

# The staged vq finds its module beside it, not in the build folder.
codecs="$("$root/bin/vq" codecs 2>&1)" || fail "the staged vq codecs failed: $codecs"
grep -q rawvideo <<<"$codecs" || fail "the staged vq codecs lists no rawvideo"

[ "$failures" -eq 0 ] && echo "installed and checked: ${#programs[@]} windowed programs, vq, its module and manual page"
exit $((failures > 0))
