# Sourced by fuzz/run.sh and fuzz/campaign.sh: the kinds of finding libFuzzer
# leaves as <prefix><kind>-<hash>, counted per target.
#   FINDING_KINDS       the kinds, in the order the summaries give them
#   count_findings DIR TARGET   prints "crash 0 timeout 0 slow-unit 0 leak 0 oom 0"
#   keep_findings DIR TARGET DEST   copies them to DEST/<kind>-<hash>
FINDING_KINDS=(crash timeout slow-unit leak oom)

count_findings() {
  local dir=$1 t=$2 kind n out=()
  for kind in "${FINDING_KINDS[@]}"; do
    n=$(find "$dir" -maxdepth 1 -name "$t-$kind-*" | wc -l)
    out+=("$kind" "$n")
  done
  echo "${out[*]}"
}

# The total of a count_findings line.
findings_total() {
  local total=0 kind n
  set -- $1
  while [ $# -ge 2 ]; do total=$((total + $2)); shift 2; done
  echo $total
}

keep_findings() {
  local dir=$1 t=$2 dest=$3 f base
  for f in "$dir/$t"-*-*; do
    [ -f "$f" ] || continue
    base=${f##*/}
    base=${base#"$t"-}
    case $base in crash-*|timeout-*|slow-unit-*|leak-*|oom-*) ;; *) continue ;; esac
    mkdir -p "$dest"
    cp "$f" "$dest/$base"
  done
}
