#!/usr/bin/env python3
"""Generates a prose-heavy deltos and a Markdown file of the same size and structure.

The deltos uses the built-in koine dialektos: sections and subsections with onyms, paragraphs
with emphasis and strong, unordered lists, verse blocks, milestones and deixes. The Markdown
file carries the same text with the nearest Markdown constructs (headings, *emphasis*,
**strong**, lists, hard line breaks, inline anchors and links).

usage: gen_corpus.py SIZE_MB OUT_DIR   ->  OUT_DIR/prose-<SIZE>MB.ovd and .md
"""
import random
import sys

WORDS = (
    "the of and a to in is was that he for it with as his on be at by i had not are but from "
    "or have an they which one you were her all she there would their we him been has when who "
    "will more no if out so said what up its about into than them can only other new some could "
    "time these two may then do first any my now such like our over man me even most made after "
    "also did many before must through back years where much your way well down should because "
    "each just those people how too little state good very make world still own see men work "
    "long get here between both life being under never day same another know while last might "
    "us great old year off come since against go came right used take three river morning "
    "letter brother window garden silence evening candle harbour mountain orchard lantern"
).split()


# Share of words marked as emphasis and as strong: about one marked word in forty.
EMPHASIS = 0.015
STRONG = 0.01


class Writer:
    def __init__(self, target):
        self.target = target
        self.ovd = []
        self.md = []
        self.ovd_size = 0
        self.md_size = 0

    def emit(self, ovd, md):
        self.ovd.append(ovd)
        self.md.append(md)
        self.ovd_size += len(ovd.encode())
        self.md_size += len(md.encode())

    def full(self):
        return max(self.ovd_size, self.md_size) >= self.target


def sentence(rng, markup):
    n = rng.randint(6, 18)
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0].capitalize()
    out_ovd, out_md = [], []
    for w in words:
        r = rng.random()
        if markup and r < EMPHASIS:
            out_ovd.append("@/" + w + "/@")
            out_md.append("*" + w + "*")
        elif markup and r < EMPHASIS + STRONG:
            out_ovd.append("@*" + w + "*@")
            out_md.append("**" + w + "**")
        else:
            out_ovd.append(w)
            out_md.append(w)
    end = rng.choice(".....;?!")
    return " ".join(out_ovd) + end, " ".join(out_md) + end


def paragraph(rng, w, milestone, sections):
    lines_ovd, lines_md = [], []
    line_ovd, line_md = "", ""
    if milestone is not None:
        line_ovd = '@("p:%d") ' % milestone
        line_md = '<a id="p-%d"></a> ' % milestone
    for _ in range(rng.randint(3, 8)):
        s_ovd, s_md = sentence(rng, True)
        if sections and rng.random() < 0.05:
            target = rng.choice(sections)
            s_ovd += " See @#(%s)." % target
            s_md += " See [here](#%s)." % target
        line_ovd += s_ovd + " "
        line_md += s_md + " "
        if len(line_ovd) > 72:
            lines_ovd.append(line_ovd.rstrip())
            lines_md.append(line_md.rstrip())
            line_ovd, line_md = "", ""
    if line_ovd:
        lines_ovd.append(line_ovd.rstrip())
        lines_md.append(line_md.rstrip())
    w.emit("\n".join(lines_ovd) + "\n\n", "\n".join(lines_md) + "\n\n")


def unordered_list(rng, w):
    items = rng.randint(2, 5)
    ovd = ["@--"]
    md = []
    for _ in range(items):
        s_ovd, s_md = sentence(rng, True)
        ovd += ["@-", s_ovd, "-@"]
        md.append("- " + s_md)
    ovd.append("--@")
    w.emit("\n".join(ovd) + "\n\n", "\n".join(md) + "\n\n")


def verse(rng, w):
    ovd = ["@@@= " + rng.choice(WORDS).capitalize()]
    md = ["*" + rng.choice(WORDS).capitalize() + "*", ""]
    for stanza in range(rng.randint(1, 3)):
        if stanza:
            ovd.append("")
            md.append("")
        for _ in range(4):
            s_ovd, s_md = sentence(rng, False)
            ovd.append(s_ovd)
            md.append(s_md + "  ")
    ovd.append("=@@@")
    w.emit("\n".join(ovd) + "\n\n", "\n".join(md) + "\n\n")


def main():
    size_mb = float(sys.argv[1])
    out_dir = sys.argv[2]
    rng = random.Random(1729)
    w = Writer(int(size_mb * 1024 * 1024))
    w.ovd.append("@@@!koine\n\n")
    w.md.append("")
    sections, milestone, number = [], 1, 0
    while not w.full():
        number += 1
        onym = "sec-%d" % number
        title_ovd, title_md = sentence(rng, False)
        w.emit("@#(%d) %s\n\n" % (number, title_ovd), "# %s {#%s}\n\n" % (title_md, onym))
        for sub in range(rng.randint(1, 3)):
            sub_ovd, sub_md = sentence(rng, False)
            w.emit("@##(%d) %s\n\n" % (sub + 1, sub_ovd), "## %s\n\n" % sub_md)
            for _ in range(rng.randint(3, 8)):
                kind = rng.random()
                if kind < 0.12:
                    unordered_list(rng, w)
                elif kind < 0.18:
                    verse(rng, w)
                else:
                    paragraph(rng, w, milestone if rng.random() < 0.3 else None, sections)
                    milestone += 1
            w.emit("##@\n\n", "")
        w.emit("#@(%s)\n\n" % onym, "")
        sections.append(onym)
    name = "prose-%gMB" % size_mb
    with open("%s/%s.ovd" % (out_dir, name), "w") as f:
        f.write("".join(w.ovd))
    with open("%s/%s.md" % (out_dir, name), "w") as f:
        f.write("".join(w.md))


if __name__ == "__main__":
    main()
