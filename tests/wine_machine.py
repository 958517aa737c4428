"""The Wine prefix a test runs in (WINEPREFIX, set up by cmake/wine-run.sh) as
a machine to write registry entries and files into, and kzrscan run in it."""

import os
import subprocess
import tempfile

UNINSTALL = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"


def drive_c(*parts):
    """A path under C: of the prefix, on the build host."""
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *parts)


def is_64_bit_windows():
    return os.path.isdir(drive_c("windows", "syswow64"))


def system_directory():
    """Where the 32-bit library's system directory lives on the build host:
    system32 on 32-bit Windows, SysWOW64 (where WoW64 redirects) on 64-bit."""
    return drive_c("windows", "syswow64" if is_64_bit_windows() else "system32")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def reg_bytes(kind, data):
    """A value of registry type `kind` (the number of hex(N)) holding exactly `data`."""
    return "hex(%x):" % kind + ",".join("%02x" % b for b in data)


def reg_hex(value_units):
    """A REG_SZ value: the UTF-16 units as given, plus a terminator."""
    return reg_bytes(1, b"".join(u.to_bytes(2, "little") for u in value_units + [0]))


def regedit(lines):
    """Imports .reg lines into the registry view that a 32-bit program sees."""
    body = "Windows Registry Editor Version 5.00\r\n\r\n" + "\r\n".join(lines) + "\r\n"
    program = r"C:\windows\syswow64\regedit.exe" if is_64_bit_windows() else "regedit"
    with tempfile.NamedTemporaryFile("wb", suffix=".reg", delete=False) as f:
        f.write(b"\xff\xfe" + body.encode("utf-16-le"))
    try:
        subprocess.run(["wine", program, "/S", windows_path(f.name)], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.unlink(f.name)


def reg(*args):
    """Wine's reg.exe, for a registry view named with /reg:32 or /reg:64."""
    subprocess.run(["wine", "reg", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def run(program, *args, prefix=None, wine_run=None):
    """Runs a Windows program in this prefix, or in another one through
    cmake/wine-run.sh (`wine_run`), which makes and boots it when new."""
    command = ["wine", program, *args]
    if prefix:
        command = [wine_run, prefix] + command
    env = dict(os.environ)
    if prefix:
        env.pop("WINEPREFIX", None)
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env)
