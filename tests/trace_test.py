#!/usr/bin/env python3
"""kzrscan --trace and --replay as support and development use them: the trace
of each of the demo machine's four routes shows the calls that decide it, the
JSON trace reads back with a real parser, and a trace replayed into a fresh
prefix gives the same records there, on the demo machine and on a hostile
one. Runs inside the Wine environment that `make test` sets up; each lab
prefix is made afresh in the build tree.
Usage: trace_test.py KZRSCAN WINE-RUN LAB-DIR"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_machine import (UNINSTALL, drive_c, reg_bytes, regedit, run, system_directory,  # noqa: E402
                          units, windows_path)

KZRSCAN, WINE_RUN, LAB_DIR = sys.argv[1:4]
del sys.argv[1:4]
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")

AUTO_UPDATE, PLAYER, CODEC, TOOL = ("4E7A91C03B2F4D68A5E1C9B07F3D2A64", "C2B85E17F94A4B03961D7E2A5C08B3F1",
                                    "A91F3C6E05B84E7D8C2A6F19B4E07D35", "3D8E0B7A61C94F25B7A3E8D16C2F095B")


def kzrscan(*args):
    result = run(KZRSCAN, *args)
    assert result.returncode == 0, result.stderr
    return result.stdout.decode("utf-8")


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.unlink(path)


def forget_machine(paths):
    regedit(["[-%s\\{%s}]" % (UNINSTALL, AUTO_UPDATE), "[-%s\\Zelto Player]" % UNINSTALL,
             r"[-HKEY_LOCAL_MACHINE\SOFTWARE\Ostrabel]", r"[-HKEY_CURRENT_USER\SOFTWARE\Ostrabel]"])
    for path in paths:
        remove(path)


def steps(calls):
    """Each call as (function, what it asked about, how it came out)."""
    out = []
    for call in calls:
        subject = call.get("value") or call.get("path") or call.get("directory") or ""
        outcome = call.get("result") if "result" in call else call.get("size")
        if call["function"] == "CreateFileW":
            outcome = (call["access"], call["opened"])
        if call["function"] == "GetFileSize":
            outcome = call.get("size")
        out.append((call["function"], subject, outcome))
    return out


class RoundTrip:
    """Traces the machine set up in this prefix, replays the trace into a fresh
    prefix, and scans there."""

    def round_trip(self, name):
        source = json.loads(kzrscan("--json"))
        trace_file = os.path.join(LAB_DIR, name + "-trace.json")
        with open(trace_file, "w", encoding="utf-8") as f:
            f.write(kzrscan("--trace", "--json"))
        lab = os.path.join(LAB_DIR, name + "-prefix")
        shutil.rmtree(lab, ignore_errors=True)
        try:
            replay = run(KZRSCAN, "--replay", windows_path(trace_file), prefix=lab, wine_run=WINE_RUN)
            self.assertEqual(replay.returncode, 0, replay.stderr)
            scan = run(KZRSCAN, "--json", prefix=lab, wine_run=WINE_RUN)
            self.assertEqual(scan.returncode, 0, scan.stderr)
            self.assertEqual(json.loads(scan.stdout.decode("utf-8")), source)
        finally:
            shutil.rmtree(lab, ignore_errors=True)
        return source


class DemoMachine(unittest.TestCase, RoundTrip):
    FILES = [os.path.join(system_directory(), "Zelto.dll"), drive_c("Program Files", "Ostrabel")]

    @classmethod
    def setUpClass(cls):
        forget_machine(cls.FILES)
        regedit(open(os.path.join(EXAMPLES, "demo.reg"), encoding="utf-8").read().splitlines()[1:])
        subprocess.run([os.path.join(EXAMPLES, "make-files.sh")], check=True)

    @classmethod
    def tearDownClass(cls):
        forget_machine(cls.FILES)

    def test_each_route_shows_the_calls_that_decide_it_in_order(self):
        trace = json.loads(kzrscan("--trace", "--json"))
        records = {r["code"]: r for r in trace["records"]}
        entry = UNINSTALL.split("\\", 1)[1] + "\\{%s}"
        library = "C:\\windows\\system32\\Zelto.dll"
        exe = "C:\\Program Files\\Ostrabel\\Zelto Forge\\ZeltoForge.exe"
        self.assertEqual(steps(records[AUTO_UPDATE]["calls"]), [
            ("RegOpenKeyExW", entry % AUTO_UPDATE, 0), ("RegQueryValueExW", "DisplayVersion", 0),
            ("RegQueryValueExW", "State", 0), ("RegQueryValueExW", "Locale", 0),
            ("RegQueryValueExW", "DisplayName", 0), ("RegCloseKey", entry % AUTO_UPDATE, 0)])
        self.assertEqual(steps(records[PLAYER]["calls"]), [
            ("RegOpenKeyExW", entry % PLAYER, 2),
            ("RegOpenKeyExW", UNINSTALL.split("\\", 1)[1] + "\\Zelto Player", 2),
            ("RegOpenKeyExW", "SOFTWARE\\Ostrabel\\Zelto Player", 0), ("RegQueryValueExW", "applicationdir", 0),
            ("RegQueryValueExW", "playerVersion", 0), ("RegCloseKey", "SOFTWARE\\Ostrabel\\Zelto Player", 0)])
        self.assertEqual(records[PLAYER]["calls"][4]["text"], "2,1,4,0\u0000")
        self.assertEqual(steps(records[CODEC]["calls"]), [
            ("RegOpenKeyExW", entry % CODEC, 2), ("GetSystemDirectoryW", "C:\\windows\\system32", 19),
            ("CreateFileW", library, ("0", True)), ("CloseHandle", library, True),
            ("CreateFileW", library, ("GENERIC_READ", True)), ("GetFileSize", library, 680960),
            ("CloseHandle", library, True)])
        self.assertEqual(steps(records[TOOL]["calls"]), [
            ("RegOpenKeyExW", entry % TOOL, 2), ("RegOpenKeyExW", "SOFTWARE\\Ostrabel\\ZeltoForge\\General", 0),
            ("RegQueryValueExW", "ExePath", 0), ("CreateFileW", exe, ("0", True)), ("CloseHandle", exe, True),
            ("CreateFileW", exe, ("GENERIC_READ", True)), ("GetFileSize", exe, 404480),
            ("CloseHandle", exe, True), ("RegCloseKey", "SOFTWARE\\Ostrabel\\ZeltoForge\\General", 0)])

    def test_json_trace_carries_every_field_of_every_call(self):
        trace = json.loads(kzrscan("--trace", "--json"))
        self.assertEqual(trace["libraryVersion"].split(".")[:1], ["1"])
        self.assertIs(trace["wow64"], False)
        self.assertEqual([r["code"] for r in trace["records"]], [AUTO_UPDATE, PLAYER, CODEC, TOOL])
        self.assertEqual([r["installed"] for r in trace["records"]], [True] * 4)
        fields = {
            "RegOpenKeyExW": {"root", "path", "options", "access", "result", "error", "errorText"},
            "RegQueryValueExW": {"root", "path", "value", "offered", "result", "error", "errorText", "type",
                                 "typeCode", "size", "text", "hex"},
            "RegCloseKey": {"root", "path", "result"},
            "CreateFileW": {"path", "access", "share", "disposition", "flags", "opened"},
            "GetFileSize": {"path", "low", "high", "size"},
            "CloseHandle": {"path", "result"},
            "GetSystemDirectoryW": {"units", "result", "directory"},
        }
        for record in trace["records"]:
            for call in record["calls"]:
                self.assertLessEqual(fields[call["function"]] | {"function"}, set(call), call)
                if call["function"] == "RegOpenKeyExW":
                    self.assertEqual((call["options"], call["access"]), (0, 0x20019))
                    self.assertTrue(call["errorText"].startswith("error %d" % call["error"]))
                if call["function"] == "CreateFileW":
                    self.assertEqual((call["share"], call["disposition"], call["flags"]), ("FILE_SHARE_READ", 3, 0x80))

    def test_table_form_names_the_platform_and_indents_the_calls_beneath_each_row(self):
        lines = kzrscan("--trace").splitlines()
        self.assertTrue(lines[0].startswith("trace of ") and lines[0].endswith("kzr11.dll 1.0.0.0"), lines[0])
        self.assertTrue(lines[1].startswith("WoW64: no"), lines[1])
        self.assertTrue(lines[2].startswith("code "))
        self.assertTrue(lines[3].startswith(AUTO_UPDATE))
        self.assertIn('RegQueryValueExW "DisplayVersion", 2048 bytes offered: ok; REG_SZ, 12 bytes, "1.2.7\\0"',
                      lines[5])
        rows = [line for line in lines[3:] if not line.startswith("    ")]
        self.assertEqual([row.split()[0] for row in rows], [AUTO_UPDATE, PLAYER, CODEC, TOOL])

    def test_replayed_into_a_fresh_prefix_it_scans_the_same(self):
        records = self.round_trip("demo")
        self.assertEqual([r["version"] for r in records], ["1.2.7", "2.1.4", "5.1.1", "1.0.2p"])


# A machine that is hard to carry over: a value over 2048 bytes, an odd byte
# length, non-text types, units above U+00FF, an executable path stored without
# a terminator, and the codec's library present as a directory.
EXE_PATH = "C:\\ZeltoHostile\\Forge.exe"


class HostileMachine(unittest.TestCase, RoundTrip):
    FILES = [os.path.join(system_directory(), "Zelto.dll"), os.path.join(system_directory(), "Zeltoc32.dll"),
             drive_c("ZeltoHostile")]

    @classmethod
    def setUpClass(cls):
        forget_machine(cls.FILES)
        utf16 = lambda text: b"".join(u.to_bytes(2, "little") for u in units(text))  # noqa: E731
        regedit([
            "[%s\\{%s}]" % (UNINSTALL, AUTO_UPDATE),
            '"DisplayVersion"=' + reg_bytes(7, utf16("9.1\0x\0\0")),
            '"State"=' + reg_bytes(3, utf16("ab") + b"c"),
            '"Locale"=' + reg_bytes(4, utf16("de")),
            '"DisplayName"=' + reg_bytes(1, utf16("\u4e2d\u6587 Zelto\u0100\0")),
            "",
            "[%s\\Zelto Player]" % UNINSTALL,
            '"DisplayVersion"=' + reg_bytes(1, utf16("x" * 1499 + "\0")),
            "",
            r"[HKEY_LOCAL_MACHINE\SOFTWARE\Ostrabel\Zelto Player]",
            '"applicationdir"=' + reg_bytes(3, b"\x01\x02"),
            '"playerVersion"=' + reg_bytes(2, utf16("7,8,9,0\0")),
        ])
        # regedit would add a terminator to REG_SZ data; a one-value replay
        # writes the bytes exactly (the trace test below checks that it did).
        exe_path = {"function": "RegQueryValueExW", "root": "HKCU", "path": "SOFTWARE\\Ostrabel\\ZeltoForge\\General",
                    "value": "ExePath", "result": 0, "typeCode": 1, "hex": utf16(EXE_PATH).hex()}
        path = os.path.join(LAB_DIR, "exe-path.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"records": [{"calls": [exe_path]}]}, f)
        assert run(KZRSCAN, "--replay", windows_path(path)).returncode == 0
        os.mkdir(cls.FILES[0])
        open(cls.FILES[1], "wb").close()
        os.makedirs(drive_c("ZeltoHostile"))
        with open(drive_c("ZeltoHostile", "Forge.exe"), "wb") as f:
            f.truncate(398848)

    @classmethod
    def tearDownClass(cls):
        forget_machine(cls.FILES)

    def test_the_trace_shows_what_makes_the_machine_hostile(self):
        trace = json.loads(kzrscan("--trace", "--json"))
        calls = [call for record in trace["records"] for call in record["calls"]]
        queries = {c["value"]: c for c in calls if c["function"] == "RegQueryValueExW"}
        self.assertEqual((queries["State"]["type"], queries["State"]["size"], queries["State"]["hex"]),
                         ("REG_BINARY", 5, "6100620063"))
        self.assertEqual(queries["Locale"]["type"], "REG_DWORD")
        self.assertNotIn("text", queries["Locale"])
        self.assertEqual(queries["DisplayVersion"]["result"], 234, "the player's entry, too large")
        self.assertEqual(queries["DisplayVersion"]["size"], 3000)
        self.assertEqual((queries["ExePath"]["type"], queries["ExePath"]["size"]), ("REG_SZ", 2 * len(EXE_PATH)),
                         "stored without a terminator")
        opens = [c for c in calls if c["function"] == "CreateFileW" and c["path"].endswith("\\Zelto.dll")]
        self.assertEqual([(c["opened"], c["directory"]) for c in opens], [(False, True)])

    def test_replayed_into_a_fresh_prefix_it_scans_the_same(self):
        records = self.round_trip("hostile")
        self.assertEqual([(r["installed"], r["version"]) for r in records],
                         [(True, "9.1"), (True, "7.8.9"), (True, "3.11"), (True, "1.0.4")])
        self.assertEqual((records[0]["state"], records[0]["locale"], records[0]["displayName"]),
                         ("ab", "de", "\u4e2d\u6587 Zelto\u0100"))


class ReplayErrors(unittest.TestCase):
    def replay(self, text):
        path = os.path.join(LAB_DIR, "unrebuildable.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return run(KZRSCAN, "--replay", windows_path(path))

    def test_what_cannot_be_rebuilt_is_named_and_the_exit_status_says_so(self):
        calls = [
            {"function": "CreateFileW", "path": "Q:\\Tools\\Forge.exe", "access": "0", "opened": True},
            {"function": "CreateFileW", "path": "Q:\\Tools\\Forge.exe", "access": "GENERIC_READ", "opened": False,
             "error": 32, "errorText": "error 32: Sharing violation."},
            {"function": "RegOpenKeyExW", "root": "HKCU", "path": "SOFTWARE\\Ostrabel\\ZeltoForge\\General",
             "result": 5, "error": 5, "errorText": "error 5: Access denied."},
        ]
        result = self.replay(json.dumps({"records": [{"code": TOOL, "calls": calls}]}))
        self.assertEqual(result.returncode, 4)
        problems = result.stderr.decode().splitlines()
        self.assertEqual(len(problems), 3, problems)
        self.assertIn("file Q:\\Tools\\Forge.exe: cannot be created here", problems[0])
        self.assertIn("present but could not be read on the traced machine (error 32", problems[1])
        self.assertIn("key HKCU\\SOFTWARE\\Ostrabel\\ZeltoForge\\General: did not open", problems[2])

    def test_a_file_that_is_no_trace_is_refused(self):
        for text in ("not json", '{"records": [{"calls": [{"function": "RegOpenKeyExW"}]}]}'):
            result = self.replay(text)
            self.assertEqual(result.returncode, 4, text)
            self.assertIn(b"is not a trace of kzrscan --trace --json", result.stderr)


if __name__ == "__main__":
    os.makedirs(LAB_DIR, exist_ok=True)
    unittest.main(verbosity=2)
