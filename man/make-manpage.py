#!/usr/bin/env python3
"""Makes a program's manual page from what the program itself prints for
--help, plus a page of sections --help has no room for (description, files,
examples), so the page cannot say less or other than --help does.

Both texts are read the same way:
  - "Usage: ..." (with indented lines after it) is the synopsis;
  - a line at the left margin of one or two words and a colon ("Options:",
    "Exit status: 0 ...") starts a section, its text after the colon being
    the section's first line;
  - an indented line is an entry: its term runs up to the first gap of two
    spaces, the description after it and on the lines indented as far;
    lines indented further are kept as they are; an indented line of its
    own without a description is an indented paragraph;
  - other lines at the margin are paragraphs, blank lines end them.
The extra page starts with the NAME line: "program - what it is".

Usage: make-manpage.py --program BINARY --extra FILE --version V --date
       YYYY-MM-DD --output PAGE.1.gz
"""
import argparse
import gzip
import os
import re
import subprocess
import sys

HEADING = re.compile(r"^([A-Z][A-Za-z]*(?: [A-Za-z]+)?):(?:\s+(.*))?$")
# Where the sections stand in the page; sections of other names follow OPTIONS.
ORDER = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", None,
         "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]


class Entry:
    def __init__(self, term, indent):
        self.term = term
        self.indent = indent
        self.column = None  # where the description's lines start
        self.text = []      # ("para", words) or ("literal", line)

    def add_words(self, words):
        if self.text and self.text[-1][0] == "para":
            self.text[-1] = ("para", self.text[-1][1] + " " + words)
        else:
            self.text.append(("para", words))


def parse(text, source):
    """Sections of a help-like text, in order: [(TITLE, [block])]; a block
    is ("para", words), ("entry", Entry) or ("indented", words)."""
    sections = []
    blocks = None
    synopsis = []
    entry = None
    para = None
    in_usage = False

    def section(title):
        nonlocal blocks
        for name, existing in sections:
            if name == title:
                blocks = existing
                return
        blocks = []
        sections.append((title, blocks))

    section("DESCRIPTION")
    for raw in text.expandtabs().splitlines():
        line = raw.rstrip()
        indent = len(line) - len(line.lstrip())
        body = line.strip()
        if in_usage:
            if body and indent > 0:
                synopsis.append(body)
                continue
            in_usage = False
        if not body:
            para = None
            if entry is not None and entry.text and entry.text[-1][0] == "para":
                entry.text.append(("break", ""))
            continue
        if indent == 0:
            entry = None
            if line.startswith("Usage:"):
                synopsis.append(line[len("Usage:"):].strip())
                in_usage = True
                para = None
                continue
            heading = HEADING.match(line)
            if heading:
                section(heading.group(1).upper())
                para = None
                if heading.group(2):
                    para = ["para", heading.group(2)]
                    blocks.append(para)
                continue
            if para is not None:
                para[1] += " " + body
            else:
                para = ["para", body]
                blocks.append(para)
            continue
        para = None
        if entry is not None and (
                (entry.column is not None and indent >= entry.column)
                or (entry.column is None and indent > entry.indent)):
            if entry.column is None:
                entry.column = indent
            if indent > entry.column:
                entry.text.append(("literal", line[entry.column:]))
            elif entry.text and entry.text[-1][0] == "break":
                entry.text[-1] = ("para", body)
            else:
                entry.add_words(body)
            continue
        gap = re.search(r"\S(\s{2,})\S", line)
        entry = Entry(line[indent:gap.start(1)] if gap else body, indent)
        blocks.append(["entry", entry])
        if gap:
            entry.column = gap.end(1)
            entry.add_words(line[entry.column:].strip())
    if not synopsis and source == "help":
        raise SystemExit("make-manpage: the --help text has no \"Usage:\" line")
    # An entry that got no description is an indented paragraph.
    for _, bl in sections:
        for i, b in enumerate(bl):
            if b[0] == "entry" and not b[1].text:
                bl[i] = ["indented", b[1].term]
            elif b[0] == "entry":
                while b[1].text and b[1].text[-1][0] == "break":
                    b[1].text.pop()
    return synopsis, [(t, b) for t, b in sections if b]


def escape(text):
    """Troff's special characters; the dashes of a word that starts with one
    (an option, or "-" for standard input) are minus signs, so the word is
    never broken and copies as typed; a dash inside a word is a hyphen."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![A-Za-z0-9])-[\w-]*", lambda m: m.group(0).replace("-", "\\-"), text)
    return text


def line_start(text):
    return "\\&" + text if text[:1] in (".", "'") else text


def term_markup(term):
    """Option names and the command word in bold, placeholders in italics."""
    out = []
    for i, token in enumerate(re.split(r"(<[^>]*>|\s+|[\[\]|,=])", term)):
        if not token or re.fullmatch(r"\s+|[\[\]|,=]", token):
            out.append(escape(token))
        elif token.startswith("-") or i == 0:
            out.append("\\fB" + escape(token) + "\\fR")
        elif re.fullmatch(r"<[^>]*>|[A-Z][A-Z0-9_:.]*(?:\.\.\.)?", token):
            out.append("\\fI" + escape(token.strip("<>")) + "\\fR")
        else:
            out.append(escape(token))
    return "".join(out)


def render_blocks(title, blocks):
    out = []
    for kind, value in blocks:
        if kind == "para":
            out += [".PP", line_start(escape(value))]
        elif kind == "indented":
            out += [".RS", line_start(escape(value)), ".RE"]
        else:
            term = ("\\fB" + escape(value.term) + "\\fR" if title == "EXAMPLES"
                    else term_markup(value.term))
            out += [".TP", line_start(term)]
            for i, (k, words) in enumerate(value.text):
                if k == "para":
                    if i > 0:
                        out.append(".IP")
                    out.append(line_start(escape(words)))
                elif k == "literal":
                    out += [".nf", line_start(escape(words)), ".fi"]
                # An empty paragraph between two is the .IP that follows.
    return out


def rank(title):
    return ORDER.index(title) if title in ORDER else ORDER.index(None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--extra", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--date", required=True)
    ap.add_argument("--output", required=True)
    args = ap.parse_args()

    name = os.path.basename(args.program)
    env = dict(os.environ, LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([args.program, "--help"], capture_output=True, text=True,
                         env=env, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"make-manpage: {name} --help ended with {run.returncode}:\n{run.stderr}")
    synopsis, help_sections = parse(run.stdout, "help")
    # The program as it was called (a path in the build) is the program's name.
    synopsis = [re.sub(r"^\S*/" + re.escape(name) + r"(?=\s|$)", name, s) for s in synopsis]

    with open(args.extra, encoding="utf-8") as f:
        extra = f.read()
    head, _, rest = extra.partition("\n")
    if not head.startswith(name + " - "):
        raise SystemExit(f"make-manpage: {args.extra} must start with \"{name} - what it is\"")
    _, extra_sections = parse(rest, "extra")

    # The extra page's description first, then what --help says; sections
    # of the same name are one.
    merged = {}

    def add(title, blocks):
        merged.setdefault(title, []).extend(blocks)

    for title, blocks in extra_sections:
        if title == "DESCRIPTION":
            add(title, blocks)
    for title, blocks in help_sections:
        add(title, blocks)
    for title, blocks in extra_sections:
        if title != "DESCRIPTION":
            add(title, blocks)
    ordered = sorted(merged.items(), key=lambda kv: rank(kv[0]))

    page = [
        f'.TH {name.upper()} 1 "{args.date}" "VANTOR-Scope {args.version}" "User Commands"',
        # Left-aligned and unhyphenated: paths and options stay whole.
        ".ad l",
        ".nh",
        ".SH NAME",
        line_start(escape(name) + " \\- " + escape(head[len(name) + 3:].strip())),
        ".SH SYNOPSIS",
    ]
    for i, s in enumerate(synopsis):
        if i:
            page.append(".br")
        page.append(line_start(term_markup(s)))
    for title, blocks in ordered:
        page.append(f'.SH "{title}"' if " " in title else f".SH {title}")
        page += render_blocks(title, blocks)
    troff = "\n".join(page) + "\n"

    # As gzip -9n: no name and no time in the header, so the same page
    # makes the same bytes.
    with open(args.output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as gz:
            gz.write(troff.encode("utf-8"))


if __name__ == "__main__":
    sys.exit(main())
