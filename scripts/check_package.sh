#!/usr/bin/env bash
# Builds the .deb from build/, unpacks it into a scratch root and checks what a technician would
# get: every file in its place, the desktop entry, the AppStream metainfo, the udev rule, the manual
# pages, that the installed editor runs, and that lintian finds no error (its warnings are printed).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target package >/dev/null
deb=$(ls -t build/tessaly-editor_*.deb | head -1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
fail() { echo "package check: $*" >&2; exit 1; }

for f in usr/bin/tessaly-editor usr/bin/tessaly-cli usr/bin/tessaly-sim \
         usr/share/applications/tessaly-editor.desktop \
         usr/share/icons/hicolor/scalable/apps/tessaly-editor.svg \
         usr/share/metainfo/com.orvane.TessalyEditor.metainfo.xml \
         usr/lib/udev/rules.d/60-tessaly-editor.rules \
         usr/share/man/man1/tessaly-editor.1.gz usr/share/man/man1/tessaly-cli.1.gz \
         usr/share/man/man1/tessaly-sim.1.gz \
         usr/share/doc/tessaly-editor/copyright usr/share/doc/tessaly-editor/changelog.gz \
         usr/share/mime/packages/tessaly-editor.xml \
         usr/share/icons/hicolor/scalable/mimetypes/application-x-tessaly-preset.svg \
         usr/share/icons/hicolor/scalable/mimetypes/application-x-tessaly-unit.svg; do
    [ -s "$root/$f" ] || fail "missing $f"
done
desktop=$root/usr/share/applications/tessaly-editor.desktop
desktop-file-validate "$desktop"
# The two file types: the shared MIME database takes the package's definitions, a file of either
# kind is known by its name, and the desktop entry offers the editor for exactly these types,
# with the file on its command line.
mime=$root/usr/share/mime
xmllint --noout "$mime/packages/tessaly-editor.xml" || fail "the MIME definitions are not well-formed XML"
XDG_DATA_DIRS="$root/usr/share" update-mime-database "$mime" || fail "update-mime-database refuses the MIME definitions"
for pair in prs:application/x-tessaly-preset unt:application/x-tessaly-unit; do
    grep -q "^[0-9]*:${pair#*:}:\*\.${pair%%:*}$" "$mime/globs2" || fail "*.${pair%%:*} is not ${pair#*:}"
done
[ "$(grep '^MimeType=' "$desktop")" = "MimeType=application/x-tessaly-preset;application/x-tessaly-unit;" ] \
    || fail "the desktop entry's MimeType does not name the two file types"
grep -q '^Exec=tessaly-editor %f$' "$desktop" || fail "the desktop entry does not hand the editor the file"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.orvane.TessalyEditor.metainfo.xml" >/dev/null \
    || appstreamcli validate --no-net "$root/usr/share/metainfo/com.orvane.TessalyEditor.metainfo.xml"
rule="$root/usr/lib/udev/rules.d/60-tessaly-editor.rules"
if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$rule"
else
    # No verifier in this udev: every rule line must be KEY=="value" matches and KEY+="value"
    # assignments, with a hexadecimal vendor and product ID and the seat tag.
    grep -v '^#' "$rule" | grep -v '^$' | while read -r line; do
        echo "$line" | grep -Eq '^([A-Za-z]+(\{[A-Za-z]+\})?(==|!=|\+=|=)"[^"]*"(, )?)+$' || fail "bad rule line: $line"
        echo "$line" | grep -Eq 'ATTRS\{idVendor\}=="[0-9a-f]{4}"' || fail "vendor ID in the rule"
        echo "$line" | grep -Eq 'ATTRS\{idProduct\}=="[0-9a-f]{4}"' || fail "product ID in the rule"
        echo "$line" | grep -q 'TAG+="uaccess"' || fail "no uaccess tag"
    done
fi
for page in tessaly-editor tessaly-cli tessaly-sim; do
    text=$(zcat "$root/usr/share/man/man1/$page.1.gz")
    grep -q '^\.SH' <<<"$text" || fail "manual page of $page is empty"
    # Made from what the program printed: a page made from a warning is titled by the warning.
    title=$(grep -m1 '^\.TH ' <<<"$text" | awk '{print $2}' | tr -d '"')
    [ "$title" = "${page^^}" ] || fail "manual page of $page is titled \"$title\""
    grep -q "^$page \\\\- " <<<"$text" || fail "manual page of $page does not name it"
    if grep -Eq 'QStandardPaths|qt\.qpa|QT_QPA_PLATFORM|XDG_RUNTIME_DIR' <<<"$text"; then
        fail "manual page of $page holds a Qt warning"
    fi
done
version=$(dpkg-deb -f "$deb" Version)
# Asked where there is no display at all, as help2man and scripts do.
out=$(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tessaly-editor" --version)
[[ "$out" == *"$version"* ]] || fail "installed tessaly-editor --version says \"$out\", package is $version"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "package check: $deb passed"
