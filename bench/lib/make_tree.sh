# The source tree of the whole-program benchmark scripts.
# make_tree DIR FILES FOLDERS SIZE SEED: FILES files of SIZE pseudo-random
# bytes (the same for the same SEED) spread over FOLDERS folders d000...
# of DIR, named f00000.bin...; needs python3.
make_tree() {
  python3 - "$@" <<'PY'
import os, random, sys
tree, files, folders, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rnd = random.Random(seed)
for i in range(files):
    folder = os.path.join(tree, "d%03d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(rnd.randbytes(size))
PY
}
