"""Dictionary sources (.dsl.dz) of about SIZE_MB inflated, in the shapes that cost the DSL
importer most memory per byte of text.

    python3 bench/gen_dsl_shapes.py SIZE_MB OUT_DIR
writes OUT_DIR/{tiny-tags, tiny-cards, deep-tags, long-card, refs}.dsl.dz:
- tiny-tags: cards of lines made of many one-letter tags;
- tiny-cards: the smallest cards, a headword and one word;
- deep-tags: lines of tags nested a hundred deep;
- long-card: one card whose body is many lines of tiny tags;
- refs: cards of many cross-references and headword substitutions.
"""
import gzip
import sys

from gen_import import fill


HEAD = '#NAME "Shapes"\n#INDEX_LANGUAGE "English"\n#CONTENTS_LANGUAGE "English"\n'
TAGS = ["b", "i", "p", "c", "trn", "ex", "*", "'", "u", "sup"]


def tiny_line(n):
    return "".join("[%s]%s[/%s]" % (t, chr(97 + (n + k) % 26), t) for k, t in enumerate(TAGS))


def shapes(size):
    yield "tiny-tags", HEAD + fill(size, lambda n: "w%d\n" % n + "".join(
        "\t[m1]%s\n" % tiny_line(n + k) for k in range(8)))
    yield "tiny-cards", HEAD + fill(size, lambda n: "w%d\n\tx\n" % n)
    deep = "".join("[%s]" % TAGS[k % 6] for k in range(100)) + "x" + "".join(
        "[/%s]" % TAGS[k % 6] for k in reversed(range(100)))
    yield "deep-tags", HEAD + fill(size, lambda n: "w%d\n\t%s\n" % (n, deep))
    yield "long-card", HEAD + "w\n" + fill(size, lambda n: "\t%s\n" % tiny_line(n))
    yield "refs", HEAD + fill(size, lambda n: "w%d\n\t%s\n" % (n, " ".join(
        "<<w%d>> ~" % (n - k) for k in range(1, 9))))


def main():
    size = int(float(sys.argv[1]) * 1024 * 1024)
    for name, text in shapes(size):
        with gzip.open("%s/%s.dsl.dz" % (sys.argv[2], name), "wb") as f:
            f.write(text.encode())


if __name__ == "__main__":
    main()
