# Shared by the scripts and the test runner: a private Wine environment under one root folder.
# Source it, then call the functions.

QB_WINE64=/usr/lib/wine/wine64

# Exports the environment of a Wine root: its prefix, and HOME and the XDG folders inside it,
# so that nothing (desktop links included) lands in the real home directory.
qb_wine_env() {
  local root
  root=$(realpath -m "$1")
  export WINEPREFIX="$root/prefix" HOME="$root/home"
  export XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
  export XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/run"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Makes a ready, stopped prefix at $1 once: a new prefix costs seconds, a copy of it almost nothing.
qb_wine_template() {
  local template
  template=$(realpath -m "$1")
  # The marker names the desktop's size: a template made for another size is made anew.
  [ -f "$template/prefix/.qb-ready-1280x1024" ] && return 0
  rm -rf "$template"
  (
    qb_wine_env "$template"
    "$QB_WINE64" wineboot -i </dev/null >/dev/null 2>&1 || exit 1
    # A virtual desktop: top-level windows come and go in milliseconds and are drawn with frames.
    # It holds the wizard at 192 DPI (960 x 670 pixels inside its frame).
    "$QB_WINE64" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$QB_WINE64" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1
    wineserver -w
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    [ -d "$WINEPREFIX/drive_c/windows" ] && touch "$WINEPREFIX/.qb-ready-1280x1024"
  )
}

# Gives the root $1 a prefix copied from the template $2 when it has none.
qb_wine_root() {
  local root template link target
  root=$(realpath -m "$1") template=$(realpath -m "$2")
  [ -d "$root/prefix" ] && return 0
  qb_wine_template "$template"
  mkdir -p "$root"
  cp -a "$template/prefix" "$root/prefix"
  # Wine links the shell folders (Desktop, Documents, ...) to the home of the prefix's maker, here
  # the template's. A copy that kept those links would write its shortcuts into a folder that the
  # template and every other copy share: they are pointed at the same place in this root instead.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case "$target" in
      "$template" | "$template"/*)
        target="$root${target#"$template"}"
        mkdir -p "$target"
        ln -sfn "$target" "$link" ;;
    esac
  done < <(find "$root/prefix" -type l -print0)
}

# Starts Xvfb on a free display unless one is set; prints the display's pid file path.
qb_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    QB_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
    return 1
  done
  return 1
}
