# Sourced by quickstart.sh and test.sh: the Debian packages the network
# library builds against (OpenSSL 3, Boost.Asio/Beast headers, nlohmann-json),
# installed with apt-get only when one is missing (through sudo when not root).

QX_SYSTEM_PACKAGES=(libssl-dev libboost-dev nlohmann-json3-dev)

system_deps_missing() {
    local p
    for p in "${QX_SYSTEM_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "$p"
        fi
    done
}

system_deps_install() {
    command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: CMake names what is missing
    local missing
    mapfile -t missing < <(system_deps_missing)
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

system_deps_install
