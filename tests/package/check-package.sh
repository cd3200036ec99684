#!/usr/bin/env bash
# Builds the .deb from the build folder $1, unpacks it with dpkg -x into a scratch root (no root
# rights needed) and checks what a user would use: the programs, the desktop files, the man pages
# and the shell completion. $2 is the version the programs must report.
set -euo pipefail
build=$1
version=$2
id=org.kerno.KernoDevice
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kerno-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
checks=0
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { checks=$((checks + 1)); echo "ok: $*"; }

appstreamcli validate --no-net "$build/dist/$id.metainfo.xml" > "$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log"; fail "AppStream data do not validate"; }
pass "AppStream data validate"
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$(dirname "$0")/../../dist/linux/$id.desktop" || fail "desktop entry does not validate"
    pass "desktop entry validates"
fi

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$scratch"/out/*.deb)
pass "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for package in qt6-qpa-plugins libqt6core6 libqt6network6 libqt6widgets6 libqt6keychain1 libzip4 libcurl4 libpugixml1v5; do
    [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
done
pass "depends on the libraries it links"

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/kerno usr/bin/kerno-sim usr/bin/kerno-device \
            usr/share/applications/$id.desktop usr/share/icons/hicolor/scalable/apps/$id.svg \
            usr/share/metainfo/$id.metainfo.xml usr/share/man/man1/kerno.1.gz usr/share/man/man1/kerno-sim.1.gz \
            usr/share/bash-completion/completions/kerno; do
    [[ -e $root/$file ]] || fail "$file is not in the package"
done
pass "every file is in place"

[[ $("$root/usr/bin/kerno" --version) == "kerno $version" ]] || fail "kerno --version"
pass "kerno --version"
# Without any display the application still answers --help and --version.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
[[ $("${nodisplay[@]}" "$root/usr/bin/kerno-device" --version) == "Kerno-Device $version" ]] \
    || fail "kerno-device --version without a display"
"${nodisplay[@]}" "$root/usr/bin/kerno-device" --help | grep -q "^Usage:" || fail "kerno-device --help without a display"
pass "kerno-device --help and --version without a display"

for page in kerno kerno-sim; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH' || fail "$page.1 is no man page"
done
zcat "$root/usr/share/man/man1/kerno.1.gz" | grep -q 'serve\\-firmware\|serve-firmware' || fail "kerno.1 lacks the commands"
pass "man pages"

complete_words() { # the completions of the words given, the last one being completed
    PATH="$root/usr/bin:$PATH" bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kerno
        printf "%s\n" "${COMPREPLY[@]}"' completion "$root/usr/share/bash-completion/completions/kerno" "$@"
}
[[ $(complete_words kerno sc) == "scan" ]] || fail "kerno sc<TAB>: $(complete_words kerno sc)"
[[ $(complete_words kerno --json param s) == "set" ]] || fail "kerno param s<TAB>: $(complete_words kerno --json param s)"
[[ $(complete_words kerno --proxy 10.0.0.1 scan --ca) == "--cache" ]] || fail "kerno scan --ca<TAB>"
complete_words kerno project show --j | grep -qx -- "--json" || fail "global options after a command"
pass "bash completion"

echo "$checks passed, 0 failed"
