#!/usr/bin/env python3
"""Deterministic benchmark corpora for the end-to-end extraction benchmark.

Three corpora, each a folder tree of plain files:

  mixed  about 4,500 files, about 300 MB: text, structured binary records,
         smooth texture-like samples and already-compressed (random) data,
         sizes log-normally distributed, in a shallow folder tree of the
         kind a game's resource archive holds.
  small  100,000 small files (about 2 KB on average, about 200 MB) in deep
         folders: the case where per-file costs (directory creation, open,
         close, syscalls) dominate over decoding.
  large  three files of 50, 100 and 200 MB: the case where decoding and
         writing bandwidth dominate.

UNVEQ_BENCH_SCALE (or --scale) scales the file counts of mixed and small and
the sizes of everything: 0.05 gives a run of a few seconds.

The same scale gives the same bytes on every machine and every Python 3: all
content comes from SHAKE-256 keyed by the corpus, the file number and the
purpose, and every structural choice (sizes, kinds, folders) from a
SplitMix64 generator written out below, so nothing depends on the version of
Python's own random module. Each corpus gets a manifest with a digest over
its paths and contents; two machines that print the same digest benchmark
the same data.
"""

import argparse
import array
import hashlib
import itertools
import math
import os
import shutil
import struct
import sys

GENERATOR_VERSION = 1
MIB = 1 << 20
MASK64 = (1 << 64) - 1


class SplitMix64:
    """Small, fully specified generator for structural choices."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next_u64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, bound):
        return self.next_u64() % bound

    def unit(self):
        """Uniform in (0, 1)."""
        return ((self.next_u64() >> 11) + 0.5) / float(1 << 53)

    def normal(self):
        """Standard normal by Box-Muller."""
        return math.sqrt(-2.0 * math.log(self.unit())) * math.cos(2.0 * math.pi * self.unit())

    def pick(self, items):
        return items[self.below(len(items))]


def keyed_bytes(key, size):
    """`size` pseudo-random bytes determined by `key` alone."""
    return hashlib.shake_256(key.encode()).digest(size)


def little_endian_u16(data):
    """The bytes read as little-endian 16-bit values, on any host."""
    values = array.array("H", data)
    if sys.byteorder == "big":
        values.byteswap()
    return values


# ---------------------------------------------------------------------------
# Content pools. Files of the compressible kinds are slices of these pools
# taken at pseudo-random offsets; each archive format compresses every file on
# its own, so slices sharing a pool do not help any of the packers.

POOL_SIZE = 16 * MIB

SYLLABLES = ["ka", "to", "ri", "en", "sa", "mo", "lu", "ve", "an", "or", "di", "ne",
             "ta", "el", "shi", "gor", "un", "ex", "par", "qua", "st", "ion", "er", "al"]


def text_pool():
    """Prose-like text: Zipf-weighted pseudo-words with punctuation and lines.

    Compresses with deflate -6 to roughly a third, like scripts, configs and
    logs."""
    chooser = SplitMix64(0x7E47)
    vocabulary = []
    for _ in range(3000):
        word = "".join(chooser.pick(SYLLABLES) for _ in range(1 + chooser.below(4)))
        vocabulary.append(word)
    # 65,536 slots filled so that word rank r gets a share proportional to
    # 1/(r+1): a 16-bit random index then draws a Zipf-distributed word.
    weights = [1.0 / (rank + 1) for rank in range(len(vocabulary))]
    scale = 65536 / sum(weights)
    slots = []
    for rank, word in enumerate(vocabulary):
        slots.extend([word] * max(1, int(weights[rank] * scale)))
    for position in range(0, len(slots), 23):
        slots[position] = slots[position] + ".\n"
    for position in range(7, len(slots), 11):
        slots[position] = slots[position] + ","
    slots = (slots + vocabulary)[:65536]
    indices = little_endian_u16(keyed_bytes("pool:text", POOL_SIZE // 6 * 2))
    text = " ".join(map(slots.__getitem__, indices)).encode()
    return (text * (POOL_SIZE // len(text) + 1))[:POOL_SIZE]


def records_pool():
    """Structured binary records (ids, types, flags, quantised floats).

    Compresses to roughly a third, like tables, meshes and save data."""
    chooser = SplitMix64(0x4EC0)
    record = struct.Struct("<IHHfffI4s8s")
    noise = keyed_bytes("pool:records", (POOL_SIZE // record.size + 1) * 12)
    tags = [b"MESH", b"ANIM", b"BONE", b"MATL", b"NODE"]
    values = [0.0, 0.5, 1.0, -1.0, 0.25, 2.0, 0.125, 10.0]
    parts = []
    for index in range(POOL_SIZE // record.size + 1):
        n = noise[index * 12:(index + 1) * 12]
        parts.append(record.pack(index, n[0] % 6, n[1] & 0x0F,
                                 values[n[2] % 8], values[n[3] % 8], n[4] / 16.0,
                                 index * 3 + (n[5] & 1), chooser.pick(tags), n[6:12] + b"\0\0"))
    return b"".join(parts)[:POOL_SIZE]


def texture_pool():
    """Smooth 16-bit samples, a random walk with small steps.

    High bytes repeat, low bytes are noisy: deflate gets to roughly two
    thirds, like uncompressed textures and sound."""
    steps = keyed_bytes("pool:texture", POOL_SIZE // 2)
    deltas = steps.translate(bytes((value % 9) for value in range(256)))
    samples = array.array("H", (
        (total * 37) & 0xFFFF for total in itertools.accumulate(d - 4 for d in deltas)))
    if sys.byteorder == "big":
        samples.byteswap()
    return samples.tobytes()


# ---------------------------------------------------------------------------
# File kinds: how each is named and filled.

KINDS = {
    #           share  extensions
    "text":    (0.40, ["txt", "xml", "lua", "cfg", "json", "ini"]),
    "records": (0.23, ["bin", "mesh", "anim", "dat", "tbl"]),
    "texture": (0.25, ["dds", "tga", "raw", "wav"]),
    "random":  (0.12, ["ogg", "jpg", "png", "pak"]),
}
KIND_NAMES = list(KINDS)


def pick_kind(chooser):
    draw = chooser.unit()
    for kind in KIND_NAMES:
        draw -= KINDS[kind][0]
        if draw <= 0:
            return kind
    return KIND_NAMES[-1]


class ContentMaker:
    def __init__(self):
        self.pools = {}

    def pool(self, kind):
        if kind not in self.pools:
            self.pools[kind] = {"text": text_pool, "records": records_pool,
                                "texture": texture_pool}[kind]()
        return self.pools[kind]

    def content(self, key, kind, size):
        """The bytes of one file, written in pieces of at most 4 MiB."""
        if kind == "random":
            for offset in range(0, size, 4 * MIB):
                yield keyed_bytes("%s:%d" % (key, offset), min(4 * MIB, size - offset))
            return
        pool = self.pool(kind)
        chooser = SplitMix64(int.from_bytes(keyed_bytes(key, 8), "little"))
        # Big files are chains of 1 MiB slices from different places in the
        # pool, so no file repeats itself within the reach of a dictionary.
        piece_limit = 1 * MIB
        for offset in range(0, size, piece_limit):
            piece = min(piece_limit, size - offset)
            start = chooser.below(len(pool) - piece + 1)
            yield pool[start:start + piece]


# ---------------------------------------------------------------------------
# Corpus layouts: (relative path, kind, size) for every file.

TOP_FOLDERS = ["textures", "models", "sounds", "scripts", "maps", "ui", "fonts",
               "shaders", "data", "anims"]
SUB_FOLDERS = ["common", "player", "weapons", "vehicles", "level01", "level02", "level03",
               "menu", "fx", "env", "chars", "props", "lod0", "lod1", "hd", "sd"]


def scaled_sizes(chooser, count, total_bytes, median_bytes, sigma, lowest, highest):
    """Log-normal sizes, clamped, then scaled so that they sum to total_bytes."""
    sizes = [min(highest, max(lowest, median_bytes * math.exp(sigma * chooser.normal())))
             for _ in range(count)]
    factor = total_bytes / sum(sizes)
    return [max(1, int(size * factor)) for size in sizes]


def random_folders(chooser, count, lowest_depth, depth_choices, top_folders, segment_at):
    """`count` folder paths of lowest_depth to lowest_depth + depth_choices - 1
    levels: a top folder, then segment_at(level) for each level below it."""
    folders = []
    for _ in range(count):
        depth = lowest_depth + chooser.below(depth_choices)
        parts = [chooser.pick(top_folders)] + [segment_at(level) for level in range(1, depth)]
        folders.append("/".join(parts))
    return folders


def files_in_folders(chooser, folders, sizes, stem_of):
    """One file per size: a kind, a folder, and a name with the kind's extension."""
    files = []
    for number, size in enumerate(sizes):
        kind = pick_kind(chooser)
        folder = chooser.pick(folders)
        name = "%s/%s.%s" % (folder, stem_of(kind, number), chooser.pick(KINDS[kind][1]))
        files.append((name, kind, size))
    return files


def mixed_layout(scale):
    chooser = SplitMix64(0x3A11ED)
    count = max(1, round(4500 * scale))
    folders = random_folders(chooser, max(4, count // 25), 1, 4, TOP_FOLDERS,
                             lambda level: chooser.pick(SUB_FOLDERS))
    sizes = scaled_sizes(chooser, count, 300e6 * scale, 12000, 1.9, 64, 24 * MIB)
    return files_in_folders(chooser, folders, sizes,
                            lambda kind, number: "%s_%04d" % (kind, number))


def small_layout(scale):
    chooser = SplitMix64(0x5A11)
    count = max(1, round(100000 * scale))
    # About 20 files per folder, each folder 4 to 9 levels deep, built as
    # random walks down a tree whose levels have few names, so that folders
    # share long prefixes as real trees do.
    folders = random_folders(
        chooser, max(1, count // 20), 4, 6, TOP_FOLDERS[:4],
        lambda level: "%s%d" % (chooser.pick(SUB_FOLDERS), chooser.below(3 + level)))
    sizes = scaled_sizes(chooser, count, 200e6 * scale, 1250, 1.0, 16, 64 * 1024)
    return files_in_folders(chooser, folders, sizes, lambda kind, number: "f%06d" % number)


def large_layout(scale):
    return [
        ("video/intro.bik", "random", max(1, int(50 * MIB * scale))),
        ("world/terrain.raw", "texture", max(1, int(100 * MIB * scale))),
        ("world/scripts.txt", "text", max(1, int(200 * MIB * scale))),
    ]


LAYOUTS = {"mixed": mixed_layout, "small": small_layout, "large": large_layout}


# ---------------------------------------------------------------------------

def write_corpus(name, scale, root, maker):
    """Writes the corpus below root/name and returns its manifest text."""
    target = os.path.join(root, name)
    partial = target + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(partial)
    digest = hashlib.sha256()
    files = LAYOUTS[name](scale)
    made_folders = set()
    total_bytes = 0
    for path, kind, size in files:
        folder = os.path.dirname(path)
        if folder not in made_folders:
            os.makedirs(os.path.join(partial, folder), exist_ok=True)
            made_folders.add(folder)
        digest.update(b"%s\0%d\0" % (path.encode(), size))
        with open(os.path.join(partial, path), "wb") as output:
            for piece in maker.content("%s:%s" % (name, path), kind, size):
                output.write(piece)
                digest.update(piece)
        total_bytes += size
    shutil.rmtree(target, ignore_errors=True)
    os.rename(partial, target)
    folders = {os.path.dirname(path) for path, _, _ in files}
    return ("corpus %s\nscale %s\ngenerator %d\nfiles %d\nfolders %d\nbytes %d\nsha256 %s\n"
            % (name, scale, GENERATOR_VERSION, len(files), len(folders), total_bytes,
               digest.hexdigest()))


def manifest_path(root, name):
    return os.path.join(root, name + ".manifest")


def is_current(root, name, scale):
    """True when root/name was made by this generator at this scale."""
    try:
        with open(manifest_path(root, name)) as manifest:
            lines = manifest.read().splitlines()
    except OSError:
        return False
    return ("scale %s" % scale in lines and "generator %d" % GENERATOR_VERSION in lines
            and os.path.isdir(os.path.join(root, name)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, help="folder that receives the corpora")
    parser.add_argument("--scale", type=float,
                        default=float(os.environ.get("UNVEQ_BENCH_SCALE", "1.0")))
    parser.add_argument("--force", action="store_true", help="regenerate even when current")
    parser.add_argument("corpora", nargs="*", default=list(LAYOUTS))
    arguments = parser.parse_args()
    if arguments.scale <= 0:
        parser.error("the scale must be positive")
    scale = repr(arguments.scale)
    os.makedirs(arguments.out, exist_ok=True)
    maker = ContentMaker()
    for name in arguments.corpora:
        if name not in LAYOUTS:
            parser.error("unknown corpus %s (known: %s)" % (name, ", ".join(LAYOUTS)))
        if not arguments.force and is_current(arguments.out, name, scale):
            print("corpus %s: up to date" % name)
            continue
        print("corpus %s: generating at scale %s" % (name, scale), flush=True)
        try:
            os.remove(manifest_path(arguments.out, name))
        except FileNotFoundError:
            pass
        manifest = write_corpus(name, arguments.scale, arguments.out, maker)
        with open(manifest_path(arguments.out, name), "w") as output:
            output.write(manifest)
        sys.stdout.write(manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
