#!/usr/bin/env python3
"""Generate the EZSP instruction catalogue (Ins.xml) from a frame table.

Usage:
    python3 tools/gen_catalogue.py catalogue/source/ezsp-frames.tsv catalogue/Ins.xml
    python3 tools/gen_catalogue.py catalogue/source/ezsp-frames-v14.tsv catalogue/Ins-v14.xml

The input is a tab-separated table with a header row naming at least the columns
frame_id, name, kind, cparam and rparam (a notes column is optional). Each row
becomes one element of the catalogue:

    <ins0012>
      <name>debugWrite</name>
      <cparam>2,2,0</cparam>
      <rparam>2</rparam>
      <rascii>True</rascii>
    </ins0012>

cparam lists the command parameters (host to coordinator), rparam the response
or callback parameters, both as comma-separated size codes:
    2, 4, 8, 16  a value of 1, 2, 4 or 8 bytes
    0            a byte array whose length is the 1-byte value just before it
rascii appears only for frames with a byte array and tells whether the array
is text.

The table is checked before anything is written; on any problem the script
prints every problem found to stderr and exits with status 1, leaving the
output file untouched. The output depends only on the table's content.
"""

import collections
import os
import re
import sys
import tempfile

REQUIRED_COLUMNS = ("frame_id", "name", "kind", "cparam", "rparam")
KINDS = ("command", "callback")
SIZE_CODES = ("0", "2", "4", "8", "16")
# Size code of the length byte that must come right before every byte array.
LENGTH_CODE = "2"

# Frames whose byte array carries text. debugWrite's messageContents is a
# debug message; every other array in the protocol is binary data.
TEXT_ARRAY_FRAMES = {0x0012: "debugWrite"}

FRAME_ID_RE = re.compile(r"[0-9A-Fa-f]{4}")
LAYOUT_TAG_RE = re.compile(r"^layout: EZSP (v[0-9]+(?:-v[0-9]+)?)")


class TableError(Exception):
    """The table cannot be turned into a catalogue; carries every problem found."""

    def __init__(self, problems):
        super().__init__("\n".join(problems))
        self.problems = problems


Row = collections.namedtuple("Row", "line frame_id name kind cparam rparam layout")


def check_codes(where, column, value, problems):
    """Check one size-code list; return its items (empty list for an empty cell)."""
    if value == "":
        return []
    items = value.split(",")
    for pos, item in enumerate(items, start=1):
        if item == "":
            problems.append(f"{where}: {column} has an empty item at position {pos} in '{value}'")
        elif item not in SIZE_CODES:
            problems.append(
                f"{where}: {column} has size code '{item}' at position {pos}; "
                f"allowed codes are {', '.join(SIZE_CODES)}"
            )
        elif item == "0" and (pos == 1 or items[pos - 2] != LENGTH_CODE):
            problems.append(
                f"{where}: {column} has a byte array (code 0) at position {pos} "
                f"that is not preceded by its 1-byte length (code {LENGTH_CODE}) in '{value}'"
            )
    return items


def read_table(path):
    """Read and check the table; return the rows sorted by frame id."""
    with open(path, "r", encoding="utf-8-sig", newline="") as f:
        lines = f.read().splitlines()

    problems = []
    if not lines or lines[0].strip() == "":
        raise TableError([f"{path}: empty file, expected a header row"])

    header = lines[0].split("\t")
    missing = [c for c in REQUIRED_COLUMNS if c not in header]
    if missing:
        raise TableError([f"{path}:1: header lacks column(s) {', '.join(missing)}; got {header}"])
    dupes = sorted({c for c in header if header.count(c) > 1})
    if dupes:
        raise TableError([f"{path}:1: header repeats column(s) {', '.join(dupes)}"])
    col = {name: header.index(name) for name in header}
    notes_col = col.get("notes")

    rows = []
    seen = {}
    for lineno, text in enumerate(lines[1:], start=2):
        if text.strip() == "":
            continue
        where = f"{path}:{lineno}"
        fields = text.split("\t")
        # A row may leave out trailing empty cells, but may not have extra ones.
        if len(fields) > len(header):
            problems.append(f"{where}: {len(fields)} columns, header has {len(header)}")
            continue
        if len(fields) < max(col[c] for c in REQUIRED_COLUMNS) + 1:
            problems.append(f"{where}: {len(fields)} columns, need at least the first five")
            continue
        fields += [""] * (len(header) - len(fields))

        raw_id = fields[col["frame_id"]]
        name = fields[col["name"]]
        kind = fields[col["kind"]]
        cparam = fields[col["cparam"]]
        rparam = fields[col["rparam"]]

        frame_id = None
        if FRAME_ID_RE.fullmatch(raw_id):
            frame_id = int(raw_id, 16)
            if frame_id in seen:
                problems.append(
                    f"{where}: duplicate frame id {frame_id:04X} (first at line {seen[frame_id]})"
                )
            else:
                seen[frame_id] = lineno
        else:
            problems.append(f"{where}: frame id '{raw_id}' is not 4 hex digits")

        if name == "":
            problems.append(f"{where}: empty name")
        elif name != name.strip() or any(ord(ch) < 0x20 for ch in name):
            # The decoder shows the name as it stands, and XML cannot carry
            # control characters.
            problems.append(f"{where}: name {name!r} has surrounding blanks or control characters")
        if kind not in KINDS:
            problems.append(f"{where}: kind '{kind}' is not one of {', '.join(KINDS)}")

        citems = check_codes(where, "cparam", cparam, problems)
        ritems = check_codes(where, "rparam", rparam, problems)
        if kind == "callback" and citems:
            problems.append(f"{where}: callback {name} has command parameters '{cparam}'")

        layout = ""
        if notes_col is not None:
            m = LAYOUT_TAG_RE.match(fields[notes_col])
            if m:
                layout = m.group(1)

        if frame_id is not None:
            rows.append(Row(lineno, frame_id, name, kind, cparam, rparam, layout))

    if problems:
        raise TableError(problems)
    if not rows:
        raise TableError([f"{path}: no rows"])
    rows.sort(key=lambda r: r.frame_id)
    return rows


def xml_text(value):
    return value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def xml_comment(value):
    # "--" may not appear inside a comment, nor may one end in "-".
    while "--" in value:
        value = value.replace("--", "- -")
    return value + " " if value.endswith("-") else value


def has_array(row):
    return "0" in row.cparam.split(",") or "0" in row.rparam.split(",")


def is_text_array(row):
    return TEXT_ARRAY_FRAMES.get(row.frame_id) == row.name


def describe_layouts(rows):
    """One line saying which EZSP version's layouts the table holds."""
    counts = collections.Counter(r.layout for r in rows if r.layout)
    if not counts:
        return "EZSP layouts from public references"

    def version_key(tag):
        return [int(n) for n in re.findall(r"[0-9]+", tag)]

    main = max(counts, key=lambda t: (counts[t], version_key(t)))
    text = f"EZSP {main} layouts from public references"
    others = sorted((t for t in counts if t != main), key=version_key)
    unlaid = len(rows) - sum(counts.values())
    if others or unlaid:
        parts = [f"{counts[main]} rows {main}"]
        parts += [f"{counts[t]} {t}" for t in others]
        if unlaid:
            parts.append(f"{unlaid} without a known layout")
        text += " (" + ", ".join(parts) + "; see the notes column)"
    return text


def render(rows, source_name):
    out = ['<?xml version="1.0" encoding="UTF-8"?>']
    comment = (
        f"Generated by tools/gen_catalogue.py from {source_name}: "
        f"{describe_layouts(rows)}. {len(rows)} frames. Do not edit by hand; "
        "edit the table and regenerate."
    )
    out.append(f"<!-- {xml_comment(comment)} -->")
    out.append("<catalogue>")
    for r in rows:
        tag = f"ins{r.frame_id:04X}"
        out.append(f"  <{tag}>")
        out.append(f"    <name>{xml_text(r.name)}</name>")
        out.append(f"    <cparam>{xml_text(r.cparam)}</cparam>")
        out.append(f"    <rparam>{xml_text(r.rparam)}</rparam>")
        if has_array(r):
            out.append(f"    <rascii>{'True' if is_text_array(r) else 'False'}</rascii>")
        out.append(f"  </{tag}>")
    out.append("</catalogue>")
    return ("\n".join(out) + "\n").encode("utf-8")


def write_atomically(path, data):
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".gen_catalogue.", dir=directory)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        sys.stderr.write(f"usage: {os.path.basename(argv[0])} TABLE.tsv OUTPUT.xml\n")
        return 2
    source, target = argv[1], argv[2]
    try:
        rows = read_table(source)
    except TableError as e:
        for p in e.problems:
            sys.stderr.write(f"gen_catalogue: {p}\n")
        sys.stderr.write(f"gen_catalogue: {len(e.problems)} problem(s); {target} not written\n")
        return 1
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write(f"gen_catalogue: cannot read {source}: {e}\n")
        return 1
    try:
        write_atomically(target, render(rows, os.path.basename(source)))
    except OSError as e:
        sys.stderr.write(f"gen_catalogue: cannot write {target}: {e}\n")
        return 1
    arrays = sum(1 for r in rows if has_array(r))
    texts = sum(1 for r in rows if has_array(r) and is_text_array(r))
    print(f"{target}: {len(rows)} frames, {arrays} with a byte array ({texts} as text)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
