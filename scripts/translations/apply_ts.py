#!/usr/bin/env python3
"""Fills a Qt .ts catalogue from a JSON dictionary of translations.

usage: apply_ts.py CATALOGUE.ts DICTIONARY.json [--check]

The dictionary maps context -> source text -> translation. A message that
carries a disambiguation comment is keyed "source\u0004comment". A plural
(%n) message takes either one string (Japanese has a single form) or a list
with one string per form.

Every translation is checked before anything is written: it must keep each
%1..%99 / %n / %L1 marker of its source, the same number of line breaks, and
for rich text the same sequence of HTML tags. A message the dictionary does not
know keeps whatever finished translation the catalogue already has; otherwise
it is left unfinished and listed. --check turns such leftovers into a failure.
"""

import json
import re
import sys
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%L?(?:\d{1,2}|n)")
TAG = re.compile(r"<[^>]+>")


def problems(source, translation):
    found = []
    missing = sorted(set(PLACEHOLDER.findall(source)) - set(PLACEHOLDER.findall(translation)))
    if missing:
        found.append("loses " + ", ".join(missing))
    if source.count("\n") != translation.count("\n"):
        found.append("has %d line breaks instead of %d" % (translation.count("\n"), source.count("\n")))
    if source.lstrip().startswith("<") and TAG.findall(source) != TAG.findall(translation):
        found.append("changes the HTML tags")
    if not translation.strip() and source.strip():
        found.append("is empty")
    return found


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    check = "--check" in argv[1:]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 64
    ts_path, dict_path = args

    with open(dict_path, encoding="utf-8") as f:
        dictionary = json.load(f)
    tree = ET.parse(ts_path)
    root = tree.getroot()
    root.set("language", "ja_JP")

    errors, missing, used = [], [], set()
    total = 0
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            total += 1
            source = message.findtext("source") or ""
            comment = message.findtext("comment")
            key = source if comment is None else source + "\u0004" + comment
            tr = message.find("translation")
            if tr is None:
                tr = ET.SubElement(message, "translation")
            plural = message.get("numerus") == "yes"

            entry = dictionary.get(name, {}).get(key)
            if entry is None:
                already = tr.get("type") is None and (
                    any((n.text or "") for n in tr.iter("numerusform")) if plural else (tr.text or ""))
                if not already:
                    missing.append((name, source))
                continue
            used.add((name, key))

            forms = entry if isinstance(entry, list) else [entry]
            for form in forms:
                for p in problems(source, form):
                    errors.append("%s: %r %s" % (name, source, p))
            if plural:
                for child in list(tr):
                    tr.remove(child)
                tr.text = None
                for form in forms:
                    ET.SubElement(tr, "numerusform").text = form
            else:
                if len(forms) != 1:
                    errors.append("%s: %r is not a plural text but has %d forms" % (name, source, len(forms)))
                tr.text = forms[0]
            tr.attrib.pop("type", None)

    if errors:
        print("Translations not applied, fix the dictionary first:", file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1

    with open(ts_path, "wb") as f:
        f.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        tree.write(f, encoding="utf-8", xml_declaration=False)
        f.write(b"\n")

    stale = [(c, s) for c, texts in dictionary.items() for s in texts if (c, s) not in used]
    print("%d messages, %d translated from the dictionary, %d without translation"
          % (total, len(used), len(missing)))
    for c, s in missing:
        print("  untranslated: %s: %r" % (c, s))
    for c, s in stale:
        print("  no longer in the sources: %s: %r" % (c, s))
    return 2 if check and missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
