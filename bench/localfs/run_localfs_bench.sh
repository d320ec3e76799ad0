#!/bin/sh
# Runs the local file model benchmarks. The tree and a sync journal of it
# are generated once and kept for later runs. find(1), a first ScanFolder
# and a rescan run alternately RUNS times on the warm tree; the best run of
# each is compared (the machine is shared). Then the watcher's comparison of
# the unchanged tree, memory per tracked file and latency.
#   bench/localfs/run_localfs_bench.sh BUILD_DIR [ROOT] [FOLDERS] [FILES] [REPEATS] [RUNS]
set -eu
BIN=${1:?build folder}/bin/localfs_bench
ROOT=${2:-/tmp/vxa-localfs-bench-tree}
FOLDERS=${3:-10000}
FILES=${4:-100000}
REPEATS=${5:-10}
RUNS=${6:-3}
JOURNAL=$ROOT.journal.sqlite3
OUT=$(mktemp -d)

[ -d "$ROOT" ] || "$BIN" make-tree "$ROOT" "$FOLDERS" "$FILES"

# Warm the caches once so that every run below reads cached metadata.
find "$ROOT" -printf '%T@ %p\n' > /dev/null

i=0
while [ "$i" -lt "$RUNS" ]; do
  /usr/bin/time -a -o "$OUT/find" -f '%e %M %U %S' find "$ROOT" -printf '%T@ %p\n' > /dev/null
  /usr/bin/time -a -o "$OUT/scan" -f '%e %M %U %S' "$BIN" scan "$ROOT" > /dev/null
  /usr/bin/time -a -o "$OUT/rescan" -f '%e %M %U %S' "$BIN" rescan "$ROOT" >> "$OUT/rescan.out"
  i=$((i + 1))
done
echo "== runs: elapsed s, peak RSS KiB, user s, sys s"
echo "find:"; cat "$OUT/find"
echo "ScanFolder:"; cat "$OUT/scan"
echo "ScanFolder, then a rescan with the first as previous:"; cat "$OUT/rescan"
echo "their own times:"; cat "$OUT/rescan.out"
best() { sort -n "$1" | head -1; }
bestcpu() { awk '{ print $3 + $4, $0 }' "$1" | sort -n | head -1 | cut -d' ' -f1; }
printf '%s %s %s %s\n' "$(best "$OUT/find")" "$(best "$OUT/scan")" "$(bestcpu "$OUT/find")" "$(bestcpu "$OUT/scan")" |
  awk '{ printf "best find %.2f s, %d KiB; best ScanFolder %.2f s, %d KiB\n", $1, $2, $5, $6;
         printf "ratio ScanFolder/find: elapsed %.2f, CPU %.2f, peak memory %.2f\n", $5/$1, $10/$9, $6/$2 }'
# The rescan alone, two ways: the whole process of scan and rescan less the
# best whole process of the first scan alone, and the rescan's own time as
# the program measures it.
printf '%s %s %s %s\n' "$(best "$OUT/find")" "$(best "$OUT/scan")" "$(best "$OUT/rescan")" \
  "$(awk '{ print $11 }' "$OUT/rescan.out" | sort -n | head -1)" |
  awk '{ printf "best ScanFolder + rescan %.2f s, %d KiB; rescan alone %.2f s by difference (ratio to find %.2f), %.3f s timed inside (ratio to find %.2f)\n",
                $9, $10, $9 - $5, ($9 - $5) / $1, $13, $13 / $1 }'
rm -rf "$OUT"

echo "== the watcher's comparison of the unchanged tree (best of 3 in one process)"
"$BIN" compare "$ROOT"

echo "== memory per tracked file"
"$BIN" memory "$ROOT" "$JOURNAL"

echo "== latency from a write to its event in the queue"
"$BIN" latency "$ROOT" "$REPEATS"
