# Installs the packages the build and the tests need, and only those that are missing.
# Sourced by scripts/test, scripts/run and the other scripts.

csv_packages=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev
  libncurses-dev tmux g++-mingw-w64-i686 wine wine32:i386 clang libclang-rt-14-dev valgrind
  binutils-mingw-w64-i686 libcli11-dev locales zlib1g-dev
  libfuse3-dev fuse3 attr pkg-config
  dpkg-dev lintian file man-db bsdextrautils)

# The Russian locale in UTF-8, in which Wine runs the win32 tests: Wine takes its code pages
# (1251 and 866) from the locale's name, but can make files whose names hold Cyrillic letters
# only when the system has the locale itself.
csv_ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing locale ru_RU.UTF-8. Run as root:" >&2
    echo "  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8" >&2
    exit 1
  fi
  echo "Making the locale ru_RU.UTF-8"
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
}

csv_missing_packages() {
  local package missing=()
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  echo "${missing[@]}"
}

# csv_install_missing [package...]: the project's packages by default.
csv_install_missing() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${csv_packages[@]}")
  local needs_i386=no missing
  for package in "${wanted[@]}"; do
    [[ $package == *:i386 ]] && needs_i386=yes
  done
  if [ $needs_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    missing="(i386 architecture) $(csv_missing_packages "${wanted[@]}")"
  else
    missing=$(csv_missing_packages "${wanted[@]}")
  fi
  [ -n "$missing" ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: $missing" >&2
    echo "Run as root:" >&2
    [ $needs_i386 = yes ] && echo "  dpkg --add-architecture i386" >&2
    echo "  apt-get update && apt-get install -y $(csv_missing_packages "${wanted[@]}")" >&2
    exit 1
  fi
  if [ $needs_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  echo "Installing: $missing"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $(csv_missing_packages "${wanted[@]}")
}
