# encode_password TEXT: TEXT in the form the "Password" setting stores
# (three decimal digits per character, each character XORed with 65 plus
# its position). Sourced by scripts that write an engine's settings file.
encode_password() {
  local s="$1" out="" i c
  for ((i = 0; i < ${#s}; i++)); do
    printf -v c '%d' "'${s:i:1}"
    printf -v c '%03d' $((c ^ (65 + i)))
    out+="$c"
  done
  printf '%s' "$out"
}
