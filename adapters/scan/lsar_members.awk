# adapters/scan/lsar_members.awk - turns the JSON listing of `lsar -j` into one line per member.
#
# Output, fields separated by one TAB:
#   F <format name>                       the archive format lsar recognised (top level)
#   E <code>                              lsar reported an error (a damaged or unreadable archive)
#   M <index> <size> <type> <unsafe> <encrypted> <repeated> <BASE NAME> <path>
# <type> is f (regular file), d (directory), l (link) or s (device, pipe, socket); <unsafe> is 1
# when the member's path is absolute, starts with a drive letter or has a ".." component;
# <repeated> is 0, or, when an earlier member had exactly the same path, 1 + that member's index; <BASE
# NAME> is the part after the last '/' or '\', in upper case (ASCII only: run with LC_ALL=C), with
# every escaped control character replaced by '?', so it never holds a TAB or a line end; <path>
# is the member's whole path as lsar gives it, with the same replacement.
#
# lsar writes one key per line; keys of nested objects (solid blocks, volumes) are ignored by
# counting braces outside of strings: member keys are exactly those at depth 2.

# Decodes the JSON string that starts right after its opening quote in s.
function json_text(s,    out, i, n, c) {
  out = ""
  n = length(s)
  for (i = 1; i <= n; i++) {
    c = substr(s, i, 1)
    if (c == "\"") return out
    if (c == "\\") {
      i++
      c = substr(s, i, 1)
      if (c == "\\" || c == "\"" || c == "/") {
        out = out c
      } else {
        if (c == "u") i += 4
        out = out "?"
      }
      continue
    }
    out = out c
  }
  return out
}

# 1 when a member path would reach outside the directory it is unpacked into.
function path_unsafe(path,    parts, n, i) {
  if (path ~ /^[\/\\]/ || path ~ /^[A-Za-z]:/) return 1
  n = split(path, parts, /[\/\\]/)
  for (i = 1; i <= n; i++) {
    if (parts[i] == "..") return 1
  }
  return 0
}

function reset_member() {
  index_ = ""; size = 0; name = ""; have_name = 0
  is_dir = 0; is_link = 0; is_special = 0; encrypted = 0
}

function emit_member(    type, base, repeated) {
  if (index_ == "" || !have_name) return
  if (name in seen) {
    repeated = seen[name] + 1
  } else {
    repeated = 0
    seen[name] = index_
  }
  type = "f"
  if (is_dir) type = "d"
  else if (is_link) type = "l"
  else if (is_special) type = "s"
  base = name
  sub(/^.*[\/\\]/, "", base)
  printf "M\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\n", index_, size, type, path_unsafe(name), encrypted, repeated, toupper(base), name
}

BEGIN { depth = 0; reset_member() }

{
  line = $0
  key = ""
  if (match(line, /^[ \t]*"[A-Za-z0-9_]+"[ \t]*:[ \t]*/)) {
    key = substr(line, 1, RLENGTH)
    value = substr(line, RLENGTH + 1)
    sub(/^[ \t]*"/, "", key)
    sub(/"[ \t]*:[ \t]*$/, "", key)
    sub(/,[ \t]*$/, "", value)
  }
  if (depth == 2 && key != "") {
    if (key == "XADIndex" && value ~ /^[0-9]+$/) index_ = value
    else if (key == "XADFileSize" && value ~ /^[0-9]+$/) size = value
    else if (key == "XADFileName" && value ~ /^"/) { name = json_text(substr(value, 2)); have_name = 1 }
    else if (key == "XADIsDirectory" && value != "0") is_dir = 1
    else if ((key == "XADIsLink" || key == "XADIsHardLink") && value != "0") is_link = 1
    else if ((key == "XADIsCharacterDevice" || key == "XADIsBlockDevice" || key == "XADIsFIFO") && value != "0") is_special = 1
    else if (key == "XADIsEncrypted" && value != "0") encrypted = 1
  } else if (depth == 1 && key == "lsarFormatName" && value ~ /^"/) {
    printf "F\t%s\n", json_text(substr(value, 2))
  } else if (depth == 1 && key == "lsarError") {
    printf "E\t%s\n", value
  }
  # Count the braces of this line outside of strings.
  bare = line
  gsub(/"([^"\\]|\\.)*"/, "\"\"", bare)
  n = length(bare)
  for (i = 1; i <= n; i++) {
    c = substr(bare, i, 1)
    if (c == "{") {
      depth++
      if (depth == 2) reset_member()
    } else if (c == "}") {
      if (depth == 2) emit_member()
      depth--
    }
  }
}
