#!/bin/bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
# As root: runs apt-get (non-interactive; apt-get update first when the package lists are
# missing or do not know a wanted package). As another user: prints the exact command to run
# and exits 1. Exits 0 at once when everything is present.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/packages.txt"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list")
if [ ${#wanted[@]} -eq 0 ]; then
    echo "deps: $list lists no packages" >&2
    exit 1
fi

# One dpkg-query call for the whole list keeps the "all present" case well under a second.
declare -A installed=()
while IFS=$'\t' read -r name status; do
    [ "${status:0:2}" = "ii" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)

missing=()
for p in "${wanted[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# A package that an installed one provides is present too (nodejs from another source brings
# its own npm, and installing Debian's npm would remove that nodejs).
declare -A provided=()
while IFS=$'\t' read -r status provides; do
    [ "${status:0:2}" = "ii" ] || continue
    IFS=',' read -ra names <<<"$provides"
    for n in "${names[@]}"; do
        n="${n#"${n%%[![:space:]]*}"}"
        provided["${n%% *}"]=1
    done
done < <(dpkg-query -W -f='${db:Status-Abbrev}\t${Provides}\n' 2>/dev/null || true)
still=()
for p in "${missing[@]}"; do
    [ -n "${provided[$p]:-}" ] || still+=("$p")
done
missing=("${still[@]+"${still[@]}"}")
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "deps: missing Debian packages: ${missing[*]}" >&2
    echo "deps: install them with:" >&2
    echo "sudo apt-get install -y ${missing[*]}"
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
needs_update=0
if ! compgen -G "/var/lib/apt/lists/*_Packages" >/dev/null; then
    needs_update=1
else
    for p in "${missing[@]}"; do
        if ! apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then
            needs_update=1
            break
        fi
    done
fi
if [ $needs_update -eq 1 ]; then
    echo "deps: apt-get update" >&2
    apt-get update -q
fi
echo "deps: installing ${missing[*]}" >&2
apt-get install -y -q --no-install-recommends "${missing[@]}"
