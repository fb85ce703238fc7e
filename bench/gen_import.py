#!/usr/bin/env python3
"""Generates import inputs of about SIZE_MB each, one per importer family.

usage: gen_import.py SIZE_MB OUT_DIR
  -> OUT_DIR/{prose.md, literary.tei, bible.usfm, refs.bib, article.jats, corpus.conllu,
              book.docx, dict.dsl.dz}

The texts are prose-like (random common words) with the structures each format is used for:
sections and inline markup, verses and notes, entries and fields, sentences of tokens.
"""
import gzip
import random
import sys
import zipfile

WORDS = (
    "the of and a to in is was that he for it with as his on be at by i had not are but from "
    "or have an they which one you were her all she there would their we him been has when who "
    "will more no if out so said what up its about into than them can only other new some could "
    "time these two may then do first any my now such like our over man me even most made after "
    "river morning letter brother window garden silence evening candle harbour mountain orchard"
).split()


def words(rng, lo, hi):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi)))


def sentence(rng):
    return words(rng, 6, 18).capitalize() + "."


def fill(size, chunk):
    parts, total, n = [], 0, 0
    while total < size:
        n += 1
        c = chunk(n)
        parts.append(c)
        total += len(c.encode())
    return "".join(parts)


def markdown(rng, size):
    def chunk(n):
        out = ["# Chapter %d\n\n" % n]
        for _ in range(6):
            s = " ".join(sentence(rng) for _ in range(rng.randint(3, 7)))
            s = s.replace(" river ", " *river* ").replace(" garden ", " **garden** ")
            out.append(s + " See [here](#c%d).\n\n" % n)
        out.append("- " + sentence(rng) + "\n- " + sentence(rng) + "\n\n")
        out.append("> " + sentence(rng) + "\n\n")
        return "".join(out)
    return fill(size, chunk)


def tei(rng, size):
    head = ("<TEI><teiHeader><fileDesc><titleStmt><title>Bench</title><author>A</author>"
            "</titleStmt></fileDesc></teiHeader><text><body>")
    def chunk(n):
        s = ['<div type="chapter" n="%d"><head>Chapter <hi rend="italic">%d</hi></head>' % (n, n)]
        for p in range(4):
            s.append('<p>%s <persName ref="#p%d">Anna</persName> on <date when="1881-09-%02d">a day</date>, '
                     'with <emph>emphasis</emph>, a note<note>Note %d.%d.</note> %s<lb/>%s</p>'
                     % (sentence(rng), n, p + 1, n, p, sentence(rng), sentence(rng)))
        s.append('<lg>' + "".join('<l n="%d">%s</l>' % (k, words(rng, 4, 8)) for k in range(1, 9)) + '</lg>')
        s.append('<milestone unit="page" n="%d"/></div>' % n)
        return "".join(s)
    return head + fill(size, chunk) + "</body></text></TEI>"


def usfm(rng, size):
    def chunk(n):
        out = ["\\c %d\n\\s1 %s\n\\p\n" % (n, words(rng, 2, 5).capitalize())]
        for v in range(1, 26):
            note = " \\f + \\fr %d.%d \\ft %s\\f*" % (n, v, words(rng, 3, 6)) if v % 7 == 0 else ""
            out.append("\\v %d %s \\add %s\\add*%s %s\n" % (v, sentence(rng), rng.choice(WORDS), note, sentence(rng)))
            if v % 10 == 0:
                out.append("\\q1 %s\n\\q2 %s\n\\p\n" % (words(rng, 4, 8), words(rng, 4, 8)))
        return "".join(out)
    return "\\id GEN Bench\n\\h Genesis\n\\mt1 Genesis\n" + fill(size, chunk)


def bibtex(rng, size):
    def chunk(n):
        return ("@article{key%d,\n  author = {%s, %s and %s, %s},\n  title = {%s},\n  journal = {%s},\n"
                "  year = %d,\n  volume = {%d},\n  pages = {%d--%d},\n  note = \"%s\"\n}\n\n"
                % (n, rng.choice(WORDS).capitalize(), rng.choice(WORDS).capitalize(),
                   rng.choice(WORDS).capitalize(), rng.choice(WORDS).capitalize(), sentence(rng),
                   words(rng, 2, 4).title(), 1900 + n % 120, n % 90, n % 400, n % 400 + 12, sentence(rng)))
    return fill(size, chunk)


def jats(rng, size):
    head = ("<?xml version='1.0'?>\n<article article-type='research'><front><article-meta><title-group>"
            "<article-title>Bench</article-title></title-group><contrib-group><contrib contrib-type='author'>"
            "<name><surname>Lovelace</surname><given-names>Ada</given-names></name></contrib></contrib-group>"
            "<abstract><p>Short.</p></abstract></article-meta></front><body>")
    refs = "".join("<ref id='b%d'><element-citation publication-type='journal'><person-group><name>"
                   "<surname>Name%d</surname><given-names>A</given-names></name></person-group>"
                   "<article-title>T%d</article-title><source>J</source><year>1999</year></element-citation></ref>"
                   % (k, k, k) for k in range(1, 51))
    def chunk(n):
        s = ["<sec><title>Section %d</title>" % n]
        for _ in range(5):
            s.append("<p>%s <italic>%s</italic> <xref ref-type='bibr' rid='b%d'>%d</xref> %s <bold>%s</bold> %s</p>"
                     % (sentence(rng), rng.choice(WORDS), n % 50 + 1, n % 50 + 1, sentence(rng),
                        rng.choice(WORDS), sentence(rng)))
        s.append("</sec>")
        return "".join(s)
    return head + fill(size, chunk) + "</body><back><ref-list>" + refs + "</ref-list></back></article>\n"


def conllu(rng, size):
    upos = ["NOUN", "VERB", "DET", "ADP", "ADJ", "PRON", "ADV"]
    def chunk(n):
        toks = [rng.choice(WORDS) for _ in range(rng.randint(5, 20))]
        out = ["# sent_id = %d\n# text = %s.\n" % (n, " ".join(toks))]
        for i, t in enumerate(toks, 1):
            out.append("%d\t%s\t%s\t%s\t_\tNumber=Sing|Case=Nom\t%d\t%s\t_\t_\n"
                       % (i, t, t, rng.choice(upos), 0 if i == 1 else 1, "root" if i == 1 else "dep"))
        out.append("%d\t.\t.\tPUNCT\t_\t_\t1\tpunct\t_\t_\n\n" % (len(toks) + 1))
        return "".join(out)
    return fill(size, chunk)


def docx_body(rng, size):
    def chunk(n):
        s = ['<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Chapter %d</w:t></w:r></w:p>' % n]
        for _ in range(5):
            s.append('<w:p><w:r><w:t xml:space="preserve">%s </w:t></w:r><w:r><w:rPr><w:i/></w:rPr>'
                     '<w:t>%s</w:t></w:r><w:r><w:t xml:space="preserve"> %s</w:t></w:r></w:p>'
                     % (sentence(rng), rng.choice(WORDS), sentence(rng)))
        return "".join(s)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w='
            '"http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + fill(size, chunk) +
            "</w:body></w:document>")


def write_docx(path, body):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                   'officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml", body)


def dsl(rng, size):
    head = '#NAME "Bench"\n#INDEX_LANGUAGE "English"\n#CONTENTS_LANGUAGE "English"\n'
    def chunk(n):
        return ("%s%d\n\t[p]n[/p]\n\t[m1]1. [trn]%s[/trn]\n\t[m2][ex]%s[/ex]\n\t[m1]2. see <<%s%d>>\n"
                % (rng.choice(WORDS), n, words(rng, 2, 5), sentence(rng), rng.choice(WORDS), max(1, n - 1)))
    return head + fill(size, chunk)


def main():
    size = int(float(sys.argv[1]) * 1024 * 1024)
    out = sys.argv[2]
    rng = random.Random(1729)
    def put(name, text):
        with open("%s/%s" % (out, name), "w", encoding="utf-8") as f:
            f.write(text)
    put("prose.md", markdown(rng, size))
    put("literary.tei", tei(rng, size))
    put("bible.usfm", usfm(rng, size))
    put("refs.bib", bibtex(rng, size))
    put("article.jats", jats(rng, size))
    put("corpus.conllu", conllu(rng, size))
    write_docx("%s/book.docx" % out, docx_body(rng, size))
    with gzip.open("%s/dict.dsl.dz" % out, "wb") as f:
        f.write(dsl(rng, size).encode())


if __name__ == "__main__":
    main()
