#!/usr/bin/env bash
# Checks the links of the Markdown files below ROOT: every relative link and
# picture must name a file or folder inside ROOT, and a #part of a Markdown
# file one of its headings, so that the pages stay whole when files move.
# README.md and docs/ take relative links only: no http(s), no other scheme,
# no path from the root, not even as a bare address in the text, which
# GitHub turns into a link. Code blocks and `code` are no links.
#
# Prints one line per fault, "file:line: ...", and ends with 1 if there is
# one. build/, tests/data/ (whose faults are made on purpose) and hidden
# folders are left out.
#
# Headings are named as GitHub names them: lower case, blanks to "-", the
# ASCII punctuation but "-" and "_" dropped, "-1", "-2" after a name already
# taken. Letters beyond ASCII are kept as they are; punctuation beyond ASCII
# ("…", "—") is kept too, where GitHub drops it, so link to no heading that
# holds one.
set -euo pipefail

root=$(realpath "${1:?usage: check-links.sh ROOT}")
cd "$root"

mapfile -t files < <(find . -name '*.md' -type f -not -path './build/*' -not -path './tests/data/*' \
  -not -path '*/.*' | sed 's#^\./##' | LC_ALL=C sort)
if [ "${#files[@]}" -eq 0 ]; then
  echo "No Markdown file below $root"
  exit 1
fi

# Records, tab-separated: "A file slug" for a heading, "L file line target"
# for a link, "X file line text" for an address where only relative links
# may stand.
records=$(LC_ALL=C awk '
  function slug(text,    out, i, c) {
    gsub(/`/, "", text)
    gsub(/\*/, "", text)
    gsub(/\]\([^)]*\)/, "", text)   # a link in a heading: its text alone
    text = tolower(text)
    out = ""
    for (i = 1; i <= length(text); i++) {
      c = substr(text, i, 1)
      if (c == " ") out = out "-"
      else if (index("!\"#$%&'\''()*+,./:;<=>?@[\\]^{|}~", c) == 0) out = out c
    }
    return out
  }
  FNR == 1 { fence = ""; delete taken; relative_only = (FILENAME == "README.md" || FILENAME ~ /^docs\//) }
  {
    line = $0
    if (fence != "") {
      if (line ~ "^[ \t]*" fence) fence = ""
      next
    }
    if (match(line, /^[ \t]*(```|~~~)/)) {
      fence = substr(line, RSTART + RLENGTH - 3, 3)
      next
    }
    if (line ~ /^#+[ \t]/) {
      heading = line
      sub(/^#+[ \t]+/, "", heading)
      sub(/[ \t]+#*[ \t]*$/, "", heading)
      name = slug(heading)
      if (name in taken) { n = taken[name]++; name = name "-" n } else taken[name] = 1
      printf "A\t%s\t%s\n", FILENAME, name
    }
    gsub(/`[^`]*`/, "", line)
    rest = line
    while (match(rest, /\]\([^)]*\)/)) {
      target = substr(rest, RSTART + 2, RLENGTH - 3)
      sub(/[ \t]+".*"$/, "", target)   # a title after the target
      printf "L\t%s\t%d\t%s\n", FILENAME, FNR, target
      rest = substr(rest, RSTART + RLENGTH)
    }
    if (match(line, /^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/)) {   # [name]: target
      target = line
      sub(/^[ \t]*\[[^]]+\]:[ \t]*/, "", target)
      sub(/[ \t].*/, "", target)
      printf "L\t%s\t%d\t%s\n", FILENAME, FNR, target
    }
    rest = line
    while (match(rest, /(src|href)="[^"]*"/)) {
      target = substr(rest, RSTART, RLENGTH)
      sub(/^[a-z]+="/, "", target)
      printf "L\t%s\t%d\t%s\n", FILENAME, FNR, substr(target, 1, length(target) - 1)
      rest = substr(rest, RSTART + RLENGTH)
    }
    rest = relative_only ? line : ""
    while (match(rest, /(https?|ftp):\/\/[^ \t)>,]*|www\.[^ \t)>,]*/)) {
      printf "X\t%s\t%d\t%s\n", FILENAME, FNR, substr(rest, RSTART, RLENGTH)
      rest = substr(rest, RSTART + RLENGTH)
    }
  }' "${files[@]}")

declare -A anchors=()
faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

while IFS=$'\t' read -r kind file rest; do
  [ "$kind" = A ] && anchors["$file#$rest"]=1
done <<<"$records"

while IFS=$'\t' read -r kind file line target; do
  case "$kind" in
  X)
    fault "$file:$line: an absolute address, $target; link relatively, or write it as \`code\`"
    continue
    ;;
  L) ;;
  *) continue ;;
  esac
  relative_only=0
  [[ "$file" == README.md || "$file" == docs/* ]] && relative_only=1
  case "$target" in
  '')
    fault "$file:$line: an empty link"
    continue
    ;;
  [A-Za-z]*:*)
    # A scheme: the web, mail. An address in the text was told already.
    [ "$relative_only" = 1 ] && [[ "$target" != http* && "$target" != ftp* ]] &&
      fault "$file:$line: $target: only relative links here"
    continue
    ;;
  /*)
    fault "$file:$line: $target: a path from the root; link relatively to $file"
    continue
    ;;
  esac
  path=${target%%#*}
  part=
  [[ "$target" == *'#'* ]] && part=${target#*#}
  path=${path//%20/ }
  if [ -z "$path" ]; then
    resolved=$file
  else
    resolved=$(realpath -m --relative-to=. "$(dirname "$file")/$path")
    if [[ "$resolved" == ..* ]]; then
      fault "$file:$line: $target is outside the repository"
      continue
    fi
    if [ ! -e "$resolved" ]; then
      fault "$file:$line: $target: no such file"
      continue
    fi
  fi
  if [ -n "$part" ]; then
    if [[ "$resolved" != *.md ]]; then
      fault "$file:$line: $target: a #part of a file that is not Markdown"
    elif [ -z "${anchors["$resolved#$part"]:-}" ]; then
      fault "$file:$line: $target: $resolved has no heading \"$part\""
    fi
  fi
done <<<"$records"

if [ "$faults" -gt 0 ]; then
  echo "$faults broken links in ${#files[@]} Markdown files"
  exit 1
fi
echo "The links of ${#files[@]} Markdown files lead where they say"
