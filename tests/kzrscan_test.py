#!/usr/bin/env python3
"""kzrscan as its users run it: JSON that a real parser reads back exactly,
usage errors and a missing library with their exit status. Runs on the build
host inside the Wine environment that `make test` sets up."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_machine import (UNINSTALL, drive_c, is_64_bit_windows, reg, reg_hex, regedit, run,  # noqa: E402
                          system_directory, units)

KZRSCAN = sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin/kzrscan.exe"


def kzrscan(*args):
    return run(KZRSCAN, *args)


# Entries whose texts are hard to carry through: each maps a product code to
# the four texts as stored (UTF-16) and as the record must give them back.
AWKWARD = {
    "00000000000000000000000000A0A0A0": {
        "version": 'quote" back\\slash',
        "state": "tab\tnew\nline\x01\x1f",
        "locale": "\u00e9\u00ff\u0080",
        "displayName": "Smile \U0001F600 alone \ud800 x \udc00",
    },
    "00000000000000000000000000B0B0B0": {
        "version": "",
        "state": "\u00c0\u0141",  # U+0141 narrows to its low byte 0x41
        "locale": "/\u2028",  # U+2028 narrows to 0x28
        "displayName": "\ud83d",
    },
}
NARROWED = {"\u0141": "A", "\u2028": "("}


def narrowed(text):
    return "".join(NARROWED.get(c, c) for c in text)


class Json(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        lines = []
        for code, texts in AWKWARD.items():
            lines.append("[%s\\{%s}]" % (UNINSTALL, code))
            for name, key in (("DisplayVersion", "version"), ("State", "state"), ("Locale", "locale"),
                              ("DisplayName", "displayName")):
                lines.append('"%s"=%s' % (name, reg_hex(units(texts[key]))))
            lines.append("")
        regedit(lines)

    @classmethod
    def tearDownClass(cls):
        regedit(["[-%s\\{%s}]" % (UNINSTALL, code) for code in AWKWARD])

    def scan(self, *args):
        result = kzrscan("--json", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\r", result.stdout)
        return json.loads(result.stdout.decode("utf-8"))

    def test_awkward_texts_come_back_exactly(self):
        records = self.scan(*sum((["--code", c] for c in AWKWARD), []))
        self.assertEqual([r["code"] for r in records], list(AWKWARD))
        for record, texts in zip(records, AWKWARD.values()):
            self.assertIs(record["installed"], True)
            self.assertEqual(record["version"], narrowed(texts["version"]))
            self.assertEqual(record["state"], narrowed(texts["state"]))
            self.assertEqual(record["locale"], narrowed(texts["locale"]))
            self.assertEqual(record["displayName"], texts["displayName"])

    def test_catalogue_in_order_with_nulls_for_texts_not_held(self):
        records = self.scan()
        self.assertEqual([r["code"] for r in records], [
            "4E7A91C03B2F4D68A5E1C9B07F3D2A64", "C2B85E17F94A4B03961D7E2A5C08B3F1",
            "A91F3C6E05B84E7D8C2A6F19B4E07D35", "3D8E0B7A61C94F25B7A3E8D16C2F095B"])
        self.assertEqual(records[0], {"code": "4E7A91C03B2F4D68A5E1C9B07F3D2A64", "installed": True,
                                      "version": "1.0", "state": "free", "locale": "en",
                                      "displayName": "Auto Update"})
        self.assertEqual(records[2], {"code": "A91F3C6E05B84E7D8C2A6F19B4E07D35", "installed": False,
                                      "version": None, "state": None, "locale": None, "displayName": None})

    def test_codes_are_scanned_in_the_order_given_repeats_included(self):
        codes = ["ZZ", "4E7A91C03B2F4D68A5E1C9B07F3D2A64", "ZZ"]
        records = self.scan(*sum((["--code", c] for c in codes), []))
        self.assertEqual([r["code"] for r in records], codes)
        self.assertEqual([r["installed"] for r in records], [False, True, False])


class Table(unittest.TestCase):
    def test_rows_are_aligned_and_end_in_newline(self):
        result = kzrscan()
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(len(lines[:-1]), 5)
        column = lines[0].index("installed")
        self.assertTrue(all(line[column - 2:column] == "  " for line in lines[:-1]))
        self.assertNotIn("\r", result.stdout.decode("utf-8"))


class Errors(unittest.TestCase):
    def test_usage_errors_name_the_fault_then_the_usage_line_and_exit_1(self):
        cases = {
            ("--bogus",): "kzrscan: unknown option '--bogus'",
            ("--code",): "kzrscan: --code needs a value",
            ("--dll",): "kzrscan: --dll needs a value",
            ("--replay",): "kzrscan: --replay needs a value",
            ("--json", "extra"): "kzrscan: unexpected argument 'extra'",
            ("--code", "\u0141"): "kzrscan: --code '\u0141': a product code is narrow text",
            ("--replay", "t.json", "--json"): "kzrscan: --replay takes no other option",
        }
        for args, message in cases.items():
            result = kzrscan(*args)
            self.assertEqual(result.returncode, 1, args)
            lines = result.stderr.decode("utf-8").split("\n")
            self.assertTrue(lines[0].startswith(message), (args, lines[0]))
            self.assertTrue(lines[1].startswith("usage: kzrscan"), args)
            self.assertEqual(result.stdout, b"", args)

    def test_help_lists_the_options(self):
        result = kzrscan("--help")
        self.assertEqual(result.returncode, 0)
        for option in (b"--code", b"--json", b"--dll", b"--trace", b"--replay", b"--version"):
            self.assertIn(option, result.stdout)

    def test_missing_library_or_export_exits_2_naming_it(self):
        result = kzrscan("--dll", "C:\\no\\such\\kzr11.dll")
        self.assertEqual(result.returncode, 2)
        self.assertRegex(result.stderr.decode(), r"cannot load C:\\no\\such\\kzr11.dll \(error 126: \S.*\)")
        result = kzrscan("--dll", "kernel32.dll")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"kzrAllocateListOfAllZeltoProducts", result.stderr)
        result = kzrscan("--dll", "kernel32.dll", "--code", "X")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"kzrAllocateTLMProductVersionList", result.stderr)

    def test_codes_outside_the_catalogue_are_noted(self):
        result = kzrscan("--code", "a91f3c6e05b84e7d8c2a6f19b4e07d35", "--code", "ZZ",
                         "--code", "A91F3C6E05B84E7D8C2A6F19B4E07D35")
        self.assertEqual(result.returncode, 0)
        notes = result.stderr.decode().splitlines()
        self.assertEqual(len(notes), 2, notes)
        self.assertIn("'a91f3c6e05b84e7d8c2a6f19b4e07d35' differs from the codec's catalogue code "
                      "A91F3C6E05B84E7D8C2A6F19B4E07D35 only in case", notes[0])
        self.assertIn("'ZZ' is not a catalogue code", notes[1])


class Version(unittest.TestCase):
    def test_version_names_the_tool_and_the_loaded_library_with_its_file_version(self):
        result = kzrscan("--version")
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^kzrscan \d+\.\d+\.\d+$")
        version = lines[0].split()[1]
        self.assertRegex(lines[1], r"^kzr11\.dll %s\.0 [A-Z]:\\.*\\kzr11\.dll$" % re.escape(version))


@unittest.skipUnless(is_64_bit_windows(), "only on 64-bit Windows")
class Wow64(unittest.TestCase):
    """A 32-bit library on 64-bit Windows sees the 32-bit registry view and the
    system directory that WoW64 redirects to, as 32-bit installers write them."""
    CODE = "00000000000000000000000000D0D0D0"
    LIBRARY = "Zelto.dll"

    def key(self):
        return "%s\\{%s}" % (UNINSTALL, self.CODE)

    def entry(self, view):
        for name, text in (("DisplayVersion", "6.4"), ("State", "pro"), ("Locale", "en"), ("DisplayName", "Sixty-four")):
            reg("add", self.key(), "/v", name, "/d", text, "/f", "/reg:%d" % view)

    def tearDown(self):
        for view in (32, 64):
            reg("delete", self.key(), "/f", "/reg:%d" % view)
        for directory in ("system32", "syswow64"):
            path = drive_c("windows", directory, self.LIBRARY)
            if os.path.exists(path):
                os.unlink(path)

    def scan(self, *args):
        result = kzrscan("--json", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout.decode("utf-8"))

    def test_an_entry_in_the_64_bit_view_is_not_seen_and_the_same_in_the_32_bit_view_is(self):
        self.entry(64)
        self.assertIs(self.scan("--code", self.CODE)[0]["installed"], False)
        self.entry(32)
        record = self.scan("--code", self.CODE)[0]
        self.assertIs(record["installed"], True)
        self.assertEqual(record["version"], "6.4")

    def test_the_codec_library_counts_in_syswow64_and_not_in_the_64_bit_system32(self):
        codec = "A91F3C6E05B84E7D8C2A6F19B4E07D35"
        with open(drive_c("windows", "system32", self.LIBRARY), "wb") as f:
            f.truncate(606720)
        self.assertIs(self.scan("--code", codec)[0]["installed"], False)
        with open(os.path.join(system_directory(), self.LIBRARY), "wb") as f:
            f.truncate(606720)
        record = self.scan("--code", codec)[0]
        self.assertEqual((record["installed"], record["version"]), (True, "5.0.4"))

    def test_the_trace_says_which_view_it_sees(self):
        result = kzrscan("--trace", "--code", self.CODE)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.decode().splitlines()[1].startswith("WoW64: yes"))
        trace = json.loads(kzrscan("--trace", "--json", "--code", self.CODE).stdout.decode())
        self.assertIs(trace["wow64"], True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
