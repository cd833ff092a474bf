#!/usr/bin/env bash
# The version is set once, in the CMake project; the About box and the
# programs take it from the generated Version.h. What cannot take it from
# there must agree with it: the newest release of the AppStream metadata and
# the newest entry of the Debian changelog (same version, same day).
# Usage: check_version.sh PROJECT_VERSION SOURCE_DIR
set -uo pipefail
version=$1 src=$2
metainfo=$src/data/io.github.pelmora.PelmoraAmber.metainfo.xml
changelog=$src/debian/changelog
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The first <release> is the newest.
release=$(grep -m1 -o '<release [^>]*>' "$metainfo")
meta_version=$(sed -n 's/.*version="\([^"]*\)".*/\1/p' <<<"$release")
meta_date=$(sed -n 's/.*date="\([^"]*\)".*/\1/p' <<<"$release")
[ "$meta_version" = "$version" ] || fail "metainfo release '$meta_version', project $version"

# "pelmora-amber (1.10-1) unstable; ..." and " -- Name <mail>  Thu, 17 Dec 2026 ..."
deb_version=$(sed -n '1s/^pelmora-amber (\([^)]*\)).*/\1/p' "$changelog")
[ "${deb_version%-*}" = "$version" ] || fail "debian/changelog $deb_version, project $version"
[ "${deb_version%-*}" != "$deb_version" ] || fail "debian/changelog $deb_version has no Debian revision"
deb_date=$(sed -n '0,/^ -- /s/^ -- .*>  \(.*\)$/\1/p' "$changelog")
deb_day=$(date -u -d "$deb_date" +%F 2>/dev/null) || fail "debian/changelog date '$deb_date' unreadable"
[ "${deb_day:-}" = "$meta_date" ] || fail "debian/changelog dated ${deb_day:-?}, metainfo release $meta_date"

# The programs spell no version of their own.
esc=${version//./\\.}
if grep -rnP "\"[^\"]*(?<![\\d.])$esc(?![\\d.])[^\"]*\"" "$src/app" "$src/tools"; then
  fail "a version literal in app/ or tools/: use PELMORA_VERSION from Version.h"
fi
exit $failed
