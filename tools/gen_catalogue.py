#!/usr/bin/env python3
"""Generate the EZSP instruction catalogues (Ins.xml and one per EZSP version) from frame tables.

Usage (from anywhere; paths are taken relative to the project root):
    python3 tools/gen_catalogue.py            regenerate every shipped catalogue
    python3 tools/gen_catalogue.py --check    exit 1 if a shipped catalogue differs from what the
                                              tables give (nothing is written)
    python3 tools/gen_catalogue.py TABLE.tsv OUTPUT.xml
                                              one catalogue holding the table's lists as they stand

The shipped catalogues are
    catalogue/Ins.xml          from catalogue/source/ezsp-frames.tsv, the lists as they stand
    catalogue/Ins-v14.xml      from catalogue/source/ezsp-frames-v14.tsv, the same way
    catalogue/versions/Ins-vN.xml
                               one per range of EZSP versions with layouts of its own, worked out from
                               the notes of ezsp-frames.tsv (see "Layouts per EZSP version" below);
                               Ins-vN.xml serves version N and later, up to the next file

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
output files untouched. The output depends only on the tables' content.
"""

import collections
import glob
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


Row = collections.namedtuple("Row", "line frame_id name kind cparam rparam layout notes")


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

        notes = fields[notes_col] if notes_col is not None else ""
        m = LAYOUT_TAG_RE.match(notes)
        layout = m.group(1) if m else ""

        if frame_id is not None:
            rows.append(Row(lineno, frame_id, name, kind, cparam, rparam, layout, notes))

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


GENERATED_MARK = "Generated by tools/gen_catalogue.py from "


def render(rows, source_name, what=None):
    """The catalogue file; `what` says whose layouts it holds (by default counted from the layout tags)."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>']
    comment = (
        f"{GENERATED_MARK}{source_name}: "
        f"{what or describe_layouts(rows)}. {len(rows)} frames. Do not edit by hand; "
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



# ---------------------------------------------------------------------------
# Layouts per EZSP version
#
# ezsp-frames.tsv holds one list per frame id: the v13 layout for ids that exist in v13, else the layout of
# the version that brought the id in. Its notes say how the layout changes in other versions, in clauses
# separated by "; " (brackets and parentheses may hold "; " of their own):
#
#   layout: EZSP v13                     the row's own version; also "v14 (herdsman enum: v14+..v18 ...)"
#                                        (the id ends after v18), "v8-v12 (...)" (only in v8 to v12)
#   v14+: rparam=8                       from v14 on; several fields are joined by ", " and a field's
#   v16+ (herdsman): cparam=(none), ...  list may itself hold commas; "(none)" is an empty list
#   v14: same codes [...]                that version alone, unchanged; the bracket is commentary
#   v8-v10 (bellows): cparam=..., ...    a range of versions
#   v8 (bellows): this id is NAME, ...   the id meant another command then (both lists given)
#   ... herdsman has NAME at this id from v17+ ...
#                                        the id means a command of unknown layout from that version
#   frame id known only from herdsman enum (v18+)
#                                        no layout in any version
#
# Changes before the row's own version come from the bellows tables. For a v13 row that bellows also has,
# versions the notes say nothing about keep the v13 layout (the notes list the older layouts where they
# differ); versions below the oldest change noted are not known. A row only herdsman has (herdsman starts
# at v13) has no older layout.

# The oldest version with the extended frame format (2-byte frame id) the tables describe.
FIRST_VERSION = 8
# The version the main table's lists describe where a row has an older one.
TABLE_VERSION = 13
SHIPPED_V14 = 14

CHANGE_FIELDS = ("name", "cparam", "rparam")
LAYOUT_CLAUSE_RE = re.compile(r"layout: EZSP v([0-9]+)(?:-v([0-9]+))?\b")
LAYOUT_UNTIL_RE = re.compile(r"\bv[0-9]+\+\.\.v([0-9]+)\b")
NAME_ONLY_CLAUSE = "frame id known only from herdsman enum"
CHANGE_RE = re.compile(r"v([0-9]+)(?:-v([0-9]+))?(\+)?(?: \((?:herdsman|bellows)\))?: (.*)")
VERSION_TAG_RE = re.compile(r"v([0-9]+)(?:-v[0-9]+)?\+? ")
REUSED_RE = re.compile(r"herdsman has (\w+) at this id from v([0-9]+)\+")
OTHER_COMMAND_RE = re.compile(r"this id is (\w+), (.*)")
FIELD_SPLIT_RE = re.compile(r", (?=(?:name|cparam|rparam)=)")
TRAILING_BRACKET_RE = re.compile(r"^(.*?)(?:\s*\[.*\])?$")

# Versions whose layout the notes put in doubt. Such an id is left out of those versions' files rather
# than decoded with a layout that is likely wrong. `evidence` must appear in the id's notes, so that a
# table edit that removes the doubt also shows up here.
Doubt = collections.namedtuple("Doubt", "frame_id first last evidence reason")
DOUBTS = (
    Doubt(0x0017, 8, 8, "EZSP v8) show networkInit sent with NO parameter",
          "real v8 logs send networkInit without the bitmask the tables give"),
    Doubt(0x001A, FIRST_VERSION, 12, "herdsman reads a 4-byte sl_status for every version >=13",
          "status width before v13: bellows' 1 byte is wrong for v13, herdsman starts at v13"),
    Doubt(0x0060, 14, None, "the response is sl_status + nodeId",
          "a v14 NCP is reported to answer status + node id; both tables read the node id only"),
    Doubt(0x014B, 14, None, "layout unclear",
          "command parameters not resolved"),
)


class History:
    """One row of the main table with what its notes say about other versions."""

    def __init__(self, row, first, last, carried_back, changes):
        self.row = row
        self.first = first          # the row's own version
        self.last = last            # the last version the row's meaning exists in, None if open
        self.carried_back = carried_back
        self.changes = changes      # Change tuples, in the order of the notes

    def layout_at(self, version):
        """(name, cparam, rparam) of the id in that version, or None when unknown or absent."""
        if version >= self.first:
            if self.last is not None and version > self.last:
                return None
            applying = [c for c in self.changes if c.first >= self.first and c.covers(version)]
        else:
            older = [c for c in self.changes if c.first < self.first]
            applying = [c for c in older if c.covers(version)]
            if not applying:
                newer_than_noted = all(c.last < version for c in older)
                if not (self.carried_back and newer_than_noted):
                    return None
        layout = {"name": self.row.name, "cparam": self.row.cparam, "rparam": self.row.rparam}
        for c in sorted(applying, key=lambda c: c.first):
            layout.update(c.fields)
        return layout["name"], layout["cparam"], layout["rparam"]


class Change(collections.namedtuple("Change", "first last fields")):
    """A layout change for versions first..last (last None: and all later ones)."""

    def covers(self, version):
        return self.first <= version and (self.last is None or version <= self.last)


def split_clauses(notes):
    """The notes' clauses: split at ';' outside brackets and parentheses. None if they do not balance."""
    clauses, depth, start = [], 0, 0
    for i, ch in enumerate(notes):
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
            if depth < 0:
                return None
        elif ch == ";" and depth == 0:
            clauses.append(notes[start:i].strip())
            start = i + 1
    if depth != 0:
        return None
    clauses.append(notes[start:].strip())
    return [c for c in clauses if c]


def parse_change(clause, where, problems):
    """A Change for a version clause such as 'v16+ (herdsman): cparam=(none), rparam=2', else None."""
    m = CHANGE_RE.fullmatch(clause)
    if not m:
        return None
    first = int(m.group(1))
    last = int(m.group(2)) if m.group(2) else None
    if m.group(3):
        if last is not None:
            problems.append(f"{where}: '{clause[:40]}...' is both a range and open-ended")
            return None
    elif last is None:
        last = first
    body = TRAILING_BRACKET_RE.fullmatch(m.group(4)).group(1)
    fields = {}
    if body == "same codes":
        return Change(first, last, fields)
    other = OTHER_COMMAND_RE.fullmatch(body)
    if other:
        fields["name"], body = other.group(1), other.group(2)
    for part in FIELD_SPLIT_RE.split(body):
        key, sep, value = part.partition("=")
        if not sep or key not in CHANGE_FIELDS or key in fields:
            problems.append(f"{where}: cannot read '{part}' in version clause '{clause[:60]}'")
            return None
        if value == "(none)":
            value = ""
        if key == "name":
            if not re.fullmatch(r"\w+", value):
                problems.append(f"{where}: name '{value}' in '{clause[:60]}' is not a plain name")
        else:
            check_codes(where, f"v{first} {key}", value, problems)
        fields[key] = value
    if other and not ("cparam" in fields and "rparam" in fields):
        # Another command's lists cannot be taken from this row.
        problems.append(f"{where}: '{clause[:60]}' names another command but not both of its lists")
    return Change(first, last, fields)


def read_history(row, where, problems):
    """The History of one row, or None for an id with no layout in any version."""
    clauses = split_clauses(row.notes)
    if clauses is None:
        problems.append(f"{where}: brackets in the notes do not balance")
        return None
    if clauses and clauses[0].startswith(NAME_ONLY_CLAUSE):
        return None
    m = LAYOUT_CLAUSE_RE.match(clauses[0]) if clauses else None
    if not m:
        problems.append(f"{where}: notes do not start with 'layout: EZSP vN'")
        return None
    first = int(m.group(1))
    last = int(m.group(2)) if m.group(2) else None
    until = LAYOUT_UNTIL_RE.search(clauses[0])
    if until:
        last = int(until.group(1))
    for reuse in REUSED_RE.finditer(row.notes):
        ends = int(reuse.group(2)) - 1
        last = ends if last is None else min(last, ends)
    carried_back = first == TABLE_VERSION and "herdsman only" not in clauses

    changes = []
    for clause in clauses[1:]:
        change = parse_change(clause, where, problems)
        if change is not None:
            changes.append(change)
    # A clause that starts with a version tag but says its change in words ("v16+ appends ...") is
    # only commentary if a readable clause gives the same version's lists.
    for clause in clauses[1:]:
        tag = VERSION_TAG_RE.match(clause)
        if tag and not CHANGE_RE.fullmatch(clause):
            if not any(c.first == int(tag.group(1)) for c in changes):
                problems.append(f"{where}: version clause not understood: '{clause[:60]}'")
    for c in changes:
        if c.first < first and c.last is None:
            problems.append(f"{where}: an open-ended change from v{c.first} before the row's own v{first}")
    return History(row, first, last, carried_back, changes)


def read_histories(rows, path):
    problems = []
    histories = []
    for row in rows:
        h = read_history(row, f"{path}:{row.line}", problems)
        if h is not None:
            histories.append(h)
    by_id = {r.frame_id: r for r in rows}
    for d in DOUBTS:
        row = by_id.get(d.frame_id)
        if row is None or d.evidence not in row.notes:
            problems.append(
                f"{path}: the doubt about {d.frame_id:04X} ('{d.evidence}') no longer matches the table; "
                "review DOUBTS in tools/gen_catalogue.py"
            )
    if problems:
        raise TableError(problems)
    return histories


def doubt_about(frame_id, version):
    for d in DOUBTS:
        if d.frame_id == frame_id and d.first <= version and (d.last is None or version <= d.last):
            return d
    return None


def rows_at(histories, version):
    """The catalogue rows of one EZSP version, sorted by frame id."""
    rows = []
    for h in histories:
        layout = h.layout_at(version)
        if layout is None or doubt_about(h.row.frame_id, version):
            continue
        name, cparam, rparam = layout
        rows.append(h.row._replace(name=name, cparam=cparam, rparam=rparam))
    return rows


def last_known_version(histories):
    versions = [h.first for h in histories]
    versions += [h.last + 1 for h in histories if h.last is not None]
    versions += [c.first for h in histories for c in h.changes]
    versions += [c.last + 1 for h in histories for c in h.changes if c.last is not None]
    return max(versions)


VersionFile = collections.namedtuple("VersionFile", "first last rows")  # last None: and all later


def version_files(histories):
    """Consecutive versions with the same rows share a file, named by the lowest of them."""
    newest = last_known_version(histories)
    files = []
    for version in range(FIRST_VERSION, newest + 1):
        rows = rows_at(histories, version)
        content = [(r.frame_id, r.name, r.kind, r.cparam, r.rparam) for r in rows]
        if files and files[-1][1] == content:
            files[-1][0].append(version)
        else:
            files.append(([version], content, rows))
    return [
        VersionFile(vs[0], None if vs[-1] == newest else vs[-1], rows)
        for vs, _, rows in files
    ]


def version_range(vf):
    if vf.last is None:
        return f"v{vf.first} and later"
    return f"v{vf.first}" if vf.last == vf.first else f"v{vf.first}-v{vf.last}"


def compare_with_table(derived, table_rows, version, path):
    """Problems where a version's rows worked out from the notes differ from a table of that version."""
    problems = []
    mine = {r.frame_id: r for r in derived}
    theirs = {r.frame_id: r for r in table_rows}
    for frame_id in sorted(set(mine) | set(theirs)):
        a, b = mine.get(frame_id), theirs.get(frame_id)
        if a is None and doubt_about(frame_id, version):
            continue
        if a is None or b is None:
            problems.append(
                f"{path}: {frame_id:04X} is {'only in the table' if a is None else 'missing from the table'}"
                f" but the notes of the main table say otherwise for v{version}"
            )
        elif (a.name, a.kind, a.cparam, a.rparam) != (b.name, b.kind, b.cparam, b.rparam):
            problems.append(
                f"{path}:{b.line}: {frame_id:04X} is {b.name} {b.cparam}|{b.rparam} here, "
                f"but the main table's notes give {a.name} {a.cparam}|{a.rparam} for v{version}"
            )
    return problems


# ---------------------------------------------------------------------------
# Command line

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAIN_TABLE = "catalogue/source/ezsp-frames.tsv"
V14_TABLE = "catalogue/source/ezsp-frames-v14.tsv"
VERSIONS_DIR = "catalogue/versions"
VERSION_FILE_RE = re.compile(r"Ins-v([0-9]+)\.xml")


def shipped_outputs():
    """{project-relative path: file content} of every shipped catalogue. Raises TableError."""
    main_rows = read_table(os.path.join(ROOT, MAIN_TABLE))
    v14_rows = read_table(os.path.join(ROOT, V14_TABLE))
    outputs = {
        "catalogue/Ins.xml": render(main_rows, os.path.basename(MAIN_TABLE)),
        "catalogue/Ins-v14.xml": render(v14_rows, os.path.basename(V14_TABLE)),
    }
    histories = read_histories(main_rows, MAIN_TABLE)
    problems = compare_with_table(rows_at(histories, SHIPPED_V14), v14_rows, SHIPPED_V14, V14_TABLE)
    if problems:
        raise TableError(problems)
    for vf in version_files(histories):
        what = f"layouts of EZSP {version_range(vf)}, worked out from its notes"
        path = f"{VERSIONS_DIR}/Ins-v{vf.first}.xml"
        outputs[path] = render(vf.rows, os.path.basename(MAIN_TABLE), what)
    return outputs


def stale_version_files(outputs):
    """Version files in the versions folder that the tables no longer give."""
    found = glob.glob(os.path.join(ROOT, VERSIONS_DIR, "Ins-v*.xml"))
    rel = [f"{VERSIONS_DIR}/{os.path.basename(p)}" for p in found]
    return sorted(p for p in rel if VERSION_FILE_RE.fullmatch(os.path.basename(p)) and p not in outputs)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def summary(path, data):
    frames = data.count(b"<name>")
    return f"{path}: {frames} frames"


def regenerate_all(check_only):
    try:
        outputs = shipped_outputs()
    except TableError as e:
        for p in e.problems:
            sys.stderr.write(f"gen_catalogue: {p}\n")
        sys.stderr.write(f"gen_catalogue: {len(e.problems)} problem(s); nothing written\n")
        return 1
    stale = stale_version_files(outputs)
    if check_only:
        bad = [p for p, data in outputs.items() if read_bytes(os.path.join(ROOT, p)) != data]
        for p in bad:
            sys.stderr.write(f"gen_catalogue: {p} is not what the tables give\n")
        for p in stale:
            sys.stderr.write(f"gen_catalogue: {p} is not given by the tables any more\n")
        if bad or stale:
            sys.stderr.write("gen_catalogue: run python3 tools/gen_catalogue.py to regenerate\n")
            return 1
        print(f"gen_catalogue: all {len(outputs)} catalogues are up to date")
        return 0
    os.makedirs(os.path.join(ROOT, VERSIONS_DIR), exist_ok=True)
    for p, data in outputs.items():
        write_atomically(os.path.join(ROOT, p), data)
        print(summary(p, data))
    for p in stale:
        full = os.path.join(ROOT, p)
        if (read_bytes(full) or b"").find(GENERATED_MARK.encode()) >= 0:
            os.unlink(full)
            print(f"{p}: removed, the tables no longer give it")
        else:
            sys.stderr.write(f"gen_catalogue: {p} was not generated here; left in place\n")
    return 0


def one_table(source, target):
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


def main(argv):
    args = argv[1:]
    if args in ([], ["--check"]):
        try:
            return regenerate_all(check_only=bool(args))
        except (OSError, UnicodeDecodeError) as e:
            sys.stderr.write(f"gen_catalogue: {e}\n")
            return 1
    if len(args) == 2 and not any(a.startswith("-") for a in args):
        return one_table(*args)
    prog = os.path.basename(argv[0])
    sys.stderr.write(f"usage: {prog} [--check]\n       {prog} TABLE.tsv OUTPUT.xml\n")
    return 0 if args in (["-h"], ["--help"]) else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
