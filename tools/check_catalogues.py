#!/usr/bin/env python3
"""Checks of the shipped instruction catalogues and of the per-version files.

Run from anywhere:
    python3 tools/check_catalogues.py          (add -v to list each check)

Needs only Python 3. Checks that every catalogue in catalogue/ and catalogue/versions/ is one the decoder
loads and reads fully, that the committed files are what tools/gen_catalogue.py gives, and that frame ids
come, change and go across EZSP versions the way the frame table's notes say.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
CATALOGUE_DIR = os.path.join(ROOT, "catalogue")
VERSIONS_DIR = os.path.join(CATALOGUE_DIR, "versions")
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True  # leave no cache in the tree

import gen_catalogue  # noqa: E402

KEY_RE = re.compile(r"ins[0-9A-F]{4}")
VERSION_FILE_RE = re.compile(r"Ins-v([0-9]+)\.xml")
SIZE_CODES = {"0", "2", "4", "8", "16"}
CHILDREN = ("name", "cparam", "rparam", "rascii")


def all_catalogues():
    paths = [os.path.join(CATALOGUE_DIR, n) for n in sorted(os.listdir(CATALOGUE_DIR)) if n.endswith(".xml")]
    paths += [os.path.join(VERSIONS_DIR, n) for n in sorted(os.listdir(VERSIONS_DIR))]
    return paths


def load(path):
    """{frame id: (name, cparam, rparam)} of a catalogue file."""
    root = ET.parse(path).getroot()
    return {
        int(e.tag[3:], 16): (e.findtext("name"), e.findtext("cparam") or "", e.findtext("rparam") or "")
        for e in root
    }


def version_files():
    """{N: path} of the files in the versions folder."""
    files = {}
    for name in os.listdir(VERSIONS_DIR):
        m = VERSION_FILE_RE.fullmatch(name)
        if m:
            files[int(m.group(1))] = os.path.join(VERSIONS_DIR, name)
    return files


_loaded = {}


def serving(version):
    """The catalogue that decodes an NCP of that version: the file with the highest N not above it."""
    files = version_files()
    lower = [n for n in files if n <= version]
    if not lower:
        return None
    path = files[max(lower)]
    if path not in _loaded:
        _loaded[path] = load(path)
    return _loaded[path]


class EveryCatalogueLoads(unittest.TestCase):
    """What the decoder needs from a catalogue, for each file shipped."""

    def check_element(self, where, e):
        self.assertRegex(e.tag, KEY_RE, where)
        self.assertEqual(e.attrib, {}, where)
        for child in e:
            self.assertIn(child.tag, CHILDREN, f"{where}: unknown child {child.tag}")
            self.assertEqual(len(child), 0, f"{where}/{child.tag} holds elements, not a single text")
        tags = [c.tag for c in e]
        for tag in set(tags):
            self.assertEqual(tags.count(tag), 1, f"{where}: {tag} twice")
        name = e.findtext("name")
        self.assertTrue(name and name == name.strip(), f"{where}: name {name!r}")
        has_array = False
        for tag in ("cparam", "rparam"):
            self.assertIsNotNone(e.find(tag), f"{where}: no {tag}")
            text = e.findtext(tag) or ""
            if not text:
                continue
            items = text.split(",")
            for pos, item in enumerate(items):
                self.assertIn(item, SIZE_CODES, f"{where}/{tag}: '{text}'")
                if item == "0":
                    # The array's length is the byte right before it.
                    self.assertTrue(pos > 0 and items[pos - 1] == "2", f"{where}/{tag}: '{text}'")
                    has_array = True
        rascii = e.findtext("rascii")
        if has_array:
            self.assertIn(rascii, ("True", "False"), f"{where}: rascii")
        else:
            self.assertIsNone(rascii, f"{where}: rascii without an array")

    def test_elements(self):
        for path in all_catalogues():
            rel = os.path.relpath(path, ROOT)
            with self.subTest(rel):
                with open(path, "rb") as f:
                    data = f.read()
                self.assertNotIn(b"<!DOCTYPE", data, rel)  # the decoder expands no entities of ours
                root = ET.fromstring(data)  # well-formed
                self.assertEqual(root.tag, "catalogue")
                keys = [e.tag for e in root]
                self.assertEqual(len(keys), len(set(keys)), f"{rel}: a frame id twice")
                self.assertEqual(keys, sorted(keys), f"{rel}: not in frame id order")
                self.assertTrue(keys, f"{rel}: empty")
                for e in root:
                    self.check_element(f"{rel}:{e.tag}", e)

    def test_versions_folder_holds_only_version_files(self):
        names = os.listdir(VERSIONS_DIR)
        for name in names:
            self.assertRegex(name, VERSION_FILE_RE)
        self.assertEqual(min(version_files()), gen_catalogue.FIRST_VERSION)


class UpToDate(unittest.TestCase):
    def test_generator_check_passes(self):
        run = subprocess.run(
            [sys.executable, os.path.join(TOOLS, "gen_catalogue.py"), "--check"],
            capture_output=True, text=True,
        )
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_version_files_agree_with_the_table_catalogues(self):
        # The v13 file is Ins.xml without the ids v13 lacks; the v14 file is Ins-v14.xml without the ids
        # whose v14 layout is in doubt. Any other difference means the notes were read wrongly.
        for table_file, version in (("Ins.xml", 13), ("Ins-v14.xml", 14)):
            with self.subTest(table_file):
                table = load(os.path.join(CATALOGUE_DIR, table_file))
                derived = load(version_files()[version])
                for frame_id, layout in derived.items():
                    self.assertEqual(layout, table.get(frame_id), f"{frame_id:04X}")
                if version == 14:
                    left_out = {d.frame_id for d in gen_catalogue.DOUBTS if gen_catalogue.doubt_about(d.frame_id, 14)}
                    self.assertEqual(set(table) - set(derived), left_out)


class FramesAcrossVersions(unittest.TestCase):
    """Spot checks of what the notes say about single ids, read through the file that serves a version."""

    def layout(self, frame_id, version):
        return serving(version).get(frame_id)

    def assert_over(self, frame_id, versions, expected):
        for v in versions:
            self.assertEqual(self.layout(frame_id, v), expected, f"{frame_id:04X} in v{v}")

    def test_every_version_from_8_is_served(self):
        self.assertIsNone(serving(7))
        for v in range(8, 30):
            self.assertIsNotNone(serving(v), f"v{v}")
        self.assertIs(serving(15), serving(14))  # no change noted for v15
        self.assertIs(serving(25), serving(19))

    def test_v14_widens_status(self):
        self.assert_over(0x0009, range(8, 14), ("setToken", "2,16", "2"))
        self.assert_over(0x0009, range(14, 21), ("setToken", "2,16", "8"))
        # Several fields at once, each list with commas of its own.
        self.assertEqual(self.layout(0x0034, 13), ("sendUnicast", "2,4,4,4,2,2,4,4,2,2,2,0", "2,2"))
        self.assertEqual(self.layout(0x0034, 14), ("sendUnicast", "2,4,4,4,2,2,4,4,2,4,2,0", "8,2"))
        # Stays one byte: launchStandaloneBootloader.
        self.assert_over(0x008F, range(8, 21), ("launchStandaloneBootloader", "2", "2"))

    def test_ids_that_change_meaning_at_v14(self):
        self.assert_over(0x0004, range(8, 14), ("getNextBeacon", "", "2,2,2,2,2,2,2,2,2,2,2,4,4,16"))
        self.assert_over(0x0004, range(14, 21), ("getStoredBeacon", "2", "8,2,2,2,2,2,2,2,2,2,2,4,4,16"))
        self.assert_over(0x0066, [13], None)  # a v14 command; in v8-v12 another one
        self.assertEqual(self.layout(0x0066, 14)[0], "proxyNextBroadcastFromLong")

    def test_v16_and_v18_layout_changes(self):
        rx_packet_info = "4,16,2,2,2,2,8"
        v14 = self.layout(0x00C5, 14)
        v16 = self.layout(0x00C5, 16)
        self.assertFalse(v14[2].endswith(rx_packet_info))
        self.assertEqual(v16[2], v14[2] + "," + rx_packet_info)
        self.assert_over(0x012B, [16, 17, 18], ("radioSetSchedulerPriorities", "2,2,2,2,2", ""))
        self.assertEqual(self.layout(0x0046, 17)[2][:2], "2,")
        self.assertEqual(self.layout(0x0046, 18), ("macFilterMatchMessageHandler", "", "4,2,4,16,2,2,2,2,8,2,0"))
        self.assertEqual(self.layout(0x0100, 17)[2], "2")
        self.assertEqual(self.layout(0x0100, 18)[2], "8")

    def test_ids_taken_over_later_leave(self):
        for frame_id, reused_from in ((0x005D, 17), (0x005F, 17), (0x0062, 17), (0x003D, 18)):
            self.assertIsNotNone(self.layout(frame_id, reused_from - 1), f"{frame_id:04X}")
            self.assert_over(frame_id, range(reused_from, 21), None)
        self.assertIsNotNone(self.layout(0x012B, 18))
        self.assert_over(0x012B, [19, 20], None)  # enum says v14+..v18

    def test_v19_only_and_name_only_ids(self):
        self.assert_over(0x006D, range(8, 13), ("getTransientKeyTableEntry", "2", "2,16,16,16,4,4"))
        self.assert_over(0x006D, range(13, 19), None)
        self.assert_over(0x006D, [19, 20], ("clearBindingTableOnLeave", "2", ""))
        for frame_id in (0x0152, 0x0160, 0x0169):  # v18+ by name only
            self.assert_over(frame_id, range(8, 21), None)

    def test_ids_dropped_before_v13(self):
        self.assert_over(0x0071, range(8, 13), ("getKeyTableEntry", "2", "2,4,2,16,16,8,8,2,16"))
        self.assert_over(0x0071, range(13, 21), None)
        self.assert_over(0x0077, range(8, 13), ("becomeTrustCenter", "16,16", "2"))
        self.assert_over(0x0077, range(13, 21), ("tokenFactoryReset", "2,2", ""))

    def test_changes_between_v8_and_v12(self):
        self.assert_over(0x0044, range(8, 11), ("pollHandler", "", "4"))
        self.assert_over(0x0044, range(11, 14), ("pollHandler", "", "4,2"))
        self.assertEqual(self.layout(0x00AC, 8)[0], "setGpioCurrentConfiguration")
        self.assertEqual(self.layout(0x00AC, 9), ("setChildData", "2,16,2,4,2,2,2", "2"))
        self.assertEqual(self.layout(0x00AC, 10), self.layout(0x00AC, 13))
        # Only v12's layout is noted: unknown before it, and v13 changed the context.
        self.assert_over(0x0114, range(8, 12), None)
        self.assertEqual(self.layout(0x0114, 12)[1], "2,2,2,16,2,2,8")
        self.assertEqual(self.layout(0x0114, 13)[1], "2,2,4,16,2,2,8")
        # Herdsman-only v13 rows have no older source.
        self.assert_over(0x00FF, range(8, 13), None)
        self.assertIsNotNone(self.layout(0x00FF, 13))

    def test_doubtful_layouts_are_left_out(self):
        self.assert_over(0x001A, range(8, 13), None)
        self.assertIsNotNone(self.layout(0x001A, 13))
        self.assertIsNone(self.layout(0x0017, 8))
        self.assertIsNotNone(self.layout(0x0017, 9))
        self.assertIsNotNone(self.layout(0x0060, 13))
        self.assert_over(0x0060, range(14, 21), None)
        self.assert_over(0x014B, range(8, 21), None)


class ReadingNotes(unittest.TestCase):
    """The generator refuses notes it cannot read rather than leave a change out."""

    HEADER = "frame_id\tname\tkind\tcparam\trparam\tnotes\n"

    def histories(self, *rows):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.tsv")
            with open(path, "w", encoding="utf-8") as f:
                f.write(self.HEADER + "".join(r + "\n" for r in rows))
            return gen_catalogue.read_histories(gen_catalogue.read_table(path), path)

    def problems(self, *rows):
        try:
            self.histories(*rows)
        except gen_catalogue.TableError as e:
            return e.problems
        return []

    def real_rows(self, *frame_ids):
        with open(os.path.join(ROOT, gen_catalogue.MAIN_TABLE), encoding="utf-8") as f:
            lines = f.read().splitlines()
        wanted = {f"{i:04X}" for i in frame_ids}
        return [line for line in lines[1:] if line.split("\t")[0] in wanted]

    def test_readable_notes(self):
        # A bracket with ';' of its own, a multi-field clause and '(none)'.
        h = self.histories(
            "0001\ta\tcommand\t2\t2\tlayout: EZSP v13; v14+: cparam=2,4, rparam=8 [v14: x; y]; "
            "v16+ (herdsman): cparam=(none), rparam=8,2",
            *self.real_rows(0x0017, 0x001A, 0x0060, 0x014B),
        )
        (a,) = [x for x in h if x.row.frame_id == 1]
        self.assertEqual(a.layout_at(13), ("a", "2", "2"))
        self.assertEqual(a.layout_at(14), ("a", "2,4", "8"))
        self.assertEqual(a.layout_at(16), ("a", "", "8,2"))
        self.assertEqual(a.layout_at(12), ("a", "2", "2"))

    def test_unreadable_notes(self):
        doubts = self.real_rows(0x0017, 0x001A, 0x0060, 0x014B)
        bad = {
            "change in words only": "layout: EZSP v13; v20+ swaps the two fields",
            "unknown field": "layout: EZSP v13; v14+: status=8",
            "bad code": "layout: EZSP v13; v14+: rparam=8,3",
            "other command, one list": "layout: EZSP v13; v8 (bellows): this id is x, cparam=2",
            "no layout tag": "herdsman+bellows agree",
            "unbalanced": "layout: EZSP v13; v14+: rparam=8 [v14: x",
        }
        for what, notes in bad.items():
            with self.subTest(what):
                self.assertTrue(self.problems(f"0001\ta\tcommand\t2\t2\t{notes}", *doubts))

    def test_a_doubt_the_table_no_longer_bears_out(self):
        rows = self.real_rows(0x0017, 0x001A, 0x0060, 0x014B)
        self.assertEqual(self.problems(*rows), [])
        rows = [r.replace("the response is sl_status + nodeId", "the response is nodeId") for r in rows]
        self.assertTrue(self.problems(*rows))


if __name__ == "__main__":
    unittest.main()
