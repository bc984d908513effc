# Sourced by the dependency installers: source entries for the Debian mirror this machine already
# uses, so that apt-get source finds the packages that the builds compile themselves.
#   halvo_debian_source_entries PACKAGE   adds them (once) unless PACKAGE's source is known already
halvo_debian_source_entries() {
  local package=$1 sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  apt-cache showsrc "$package" 2>/dev/null | grep -q '^Package:' && return 0
  echo "debian-sources: adding Debian source entries" >&2
  local list=/etc/apt/sources.list.d/halvo-deb-src.sources entries="" f stanzas
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f && $f != "$list" ]] || continue
    entries+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f")
    entries+=$'\n\n'
  done
  if [[ -f /etc/apt/sources.list ]]; then
    entries+=$(sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list)
  fi
  if [[ $entries == *"deb-src "* ]]; then
    # One-line entries go to a .list file, deb822 stanzas to a .sources file.
    grep '^deb-src ' <<<"$entries" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/halvo-deb-src.list >/dev/null
  fi
  stanzas=$(grep -v '^deb-src ' <<<"$entries" || true)
  if [[ -n ${stanzas//[$'\n ']/} ]]; then
    "${sudo_cmd[@]}" tee "$list" >/dev/null <<<"$stanzas"
  fi
  "${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600 >&2
}
