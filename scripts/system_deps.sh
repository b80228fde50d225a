#!/usr/bin/env bash
# The Debian packages the network library builds against (OpenSSL 3,
# Boost.Asio/Beast headers, nlohmann-json), installed with apt-get only when one
# is missing (through sudo when not root). Sourced by the other scripts; run on
# its own (./scripts/system_deps.sh) it installs them and says so. The
# emulated test run installs qemu-user the same way (system_packages_install).

QX_SYSTEM_PACKAGES=(libssl-dev libboost-dev nlohmann-json3-dev)

# The Debian packages among "$@" that are not installed, one a line.
system_packages_missing() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "$p"
        fi
    done
}

# Installs the Debian packages among "$@" that are missing (nothing to do on
# another system).
system_packages_install() {
    command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: the caller names what is missing
    local missing
    mapfile -t missing < <(system_packages_missing "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "missing Debian packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "installing Debian packages: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

system_deps_install() { system_packages_install "${QX_SYSTEM_PACKAGES[@]}"; }

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    system_deps_install
    if command -v dpkg-query >/dev/null 2>&1; then
        echo "Debian packages present: ${QX_SYSTEM_PACKAGES[*]}"
    else
        echo "not a Debian system: install OpenSSL 3, the Boost headers and nlohmann-json with its package manager"
    fi
else
    system_deps_install
fi
