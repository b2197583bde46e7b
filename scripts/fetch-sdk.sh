#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches the VST 3 SDK from Debian's source package and unpacks it into
# third_party/vst3sdk (git-ignored). Uses a private apt state so the machine's
# own apt configuration is untouched. Does nothing when the SDK is already there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-$root/third_party/vst3sdk}"
version="3.7.10.14+~4.13.3"
debian_revision="-4"
stamp="$dest/.fetched-$version"

if [[ -f "$stamp" ]]; then
    exit 0
fi

# Upstream tarballs: component suffix, checksum, directory inside the SDK root.
tarballs=(
    ":0c9fa7b578f8549d6ce6efeb427e9c7df8ca0e018bea13a523b78bb167663b81:."
    "-base:b9eb5c1e57ca2ef6b2560dd0e13822dd5a51e437b8f5a6c421b099d621d2bffb:base"
    "-pluginterfaces:fd426c6b26ef93fdfdc8aef7e9b836c1bf43f25b8a1ef4c0642a41fb9250ab8a:pluginterfaces"
    "-public-sdk:ca1f70406b36f0763c799085c67deed5befc69514cc2b9cacb804512e95db335:public.sdk"
    "-cmake:f4699e910a67e585d7d177b2a48f6aa43706b3f073c8e454615f094484374349:cmake"
    "-vstgui4:5a7673c7b22a66086a6749a0c7ff447fcfc4a10d2c2013d58ff1320be4e8456f:vstgui4"
)

# The archive address comes from the machine's own Debian sources.
archive_uri() {
    local uri=""
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        uri="$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
            /etc/apt/sources.list.d/debian.sources)"
    fi
    if [[ -z "$uri" && -f /etc/apt/sources.list ]]; then
        uri="$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
            /etc/apt/sources.list)"
    fi
    [[ -n "$uri" ]] || { echo "fetch-sdk: no Debian archive address in the apt sources" >&2; exit 1; }
    printf '%s\n' "$uri"
}

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -f "$keyring" ]] || { echo "fetch-sdk: $keyring is missing (package debian-archive-keyring)" >&2; exit 1; }
command -v apt-get >/dev/null || { echo "fetch-sdk: apt-get is required" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
printf 'deb-src [signed-by=%s] %s trixie main\n' "$keyring" "$(archive_uri)" > "$work/sources.list"

apt_options=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)

echo "fetch-sdk: downloading vst3sdk $version$debian_revision" >&2
apt-get "${apt_options[@]}" -q update >&2
# The .dsc and the Debian tarball may fail to download here; only the upstream
# tarballs matter, and each is verified below, so apt's status is not decisive.
# The archive no longer has those two files, so their expected "404 Not Found"
# lines (and apt's closing "Failed to fetch some archives." when no other
# file failed) are left out; every other line, another failure's included,
# is shown.
without_expected_404s() {
    awk '
        /^Err:[0-9]+ .* vst3sdk [^ ]+ \((dsc|diff)\)$/ { after_expected = 1; next }
        after_expected && /^  404  Not Found/ { after_expected = 0; next }
        { after_expected = 0 }
        /^E: Failed to fetch [^ ]*\/vst3sdk_[^ ]*(\.dsc|\.debian\.tar\.[a-z0-9]+)  404  Not Found/ { next }
        /^E: Failed to fetch some archives\.$/ && !other_failure { next }
        /^E: / { other_failure = 1 }
        { print; fflush() }'
}
(cd "$work/download" && apt-get "${apt_options[@]}" -q source --download-only \
    "vst3sdk=$version$debian_revision" 2>&1 | without_expected_404s >&2) || true

rm -rf "$dest.partial"
mkdir -p "$dest.partial"
for entry in "${tarballs[@]}"; do
    IFS=: read -r component checksum subdir <<< "$entry"
    file="$work/download/vst3sdk_${version}.orig${component}.tar.gz"
    [[ -f "$file" ]] || { echo "fetch-sdk: $(basename "$file") was not downloaded" >&2; exit 1; }
    echo "$checksum  $file" | sha256sum --check --quiet - \
        || { echo "fetch-sdk: checksum mismatch for $(basename "$file")" >&2; exit 1; }
    mkdir -p "$dest.partial/$subdir"
    tar -xzf "$file" -C "$dest.partial/$subdir" --strip-components=1
done

rm -rf "$dest"
mv "$dest.partial" "$dest"
touch "$stamp"
echo "fetch-sdk: SDK unpacked into $dest" >&2
