#!/usr/bin/env python3
"""Writes the package's changelog from the releases in the AppStream
metainfo, so the release notes are kept in one place; compressed as
gzip -9n does, so the same notes make the same bytes.

Usage: make-changelog.py METAINFO PACKAGE "NAME <ADDRESS>" OUTPUT.gz
"""
import datetime
import gzip
import sys
import textwrap
import xml.etree.ElementTree as ET


def items(description):
    """The release's notes as bullet texts: each paragraph, and each list
    item under the paragraph before it."""
    out = []
    for node in description:
        text = " ".join("".join(node.itertext()).split())
        if node.tag == "p":
            out.append((text, []))
        elif node.tag in ("ul", "ol"):
            subs = [" ".join("".join(li.itertext()).split()) for li in node.findall("li")]
            if out:
                out[-1][1].extend(subs)
            else:
                out.extend((s, []) for s in subs)
    return out


def main():
    metainfo, package, maintainer, output = sys.argv[1:5]
    releases = ET.parse(metainfo).getroot().find("releases")
    if releases is None or not len(releases):
        raise SystemExit(f"make-changelog: {metainfo} has no release")
    entries = []
    for release in releases.findall("release"):
        version = release.get("version")
        day = datetime.date.fromisoformat(release.get("date"))
        lines = [f"{package} ({version}) unstable; urgency=medium", ""]
        notes = items(release.find("description")) if release.find("description") is not None else []
        for text, subs in notes or [(f"Release {version}.", [])]:
            lines += textwrap.wrap(text, 78, initial_indent="  * ", subsequent_indent="    ")
            for sub in subs:
                lines += textwrap.wrap(sub, 78, initial_indent="    - ", subsequent_indent="      ")
        stamp = datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc)
        lines += ["", f" -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S %z')}", ""]
        entries.append("\n".join(lines))
    text = "\n".join(entries)
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as gz:
            gz.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
