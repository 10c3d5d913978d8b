"""The 32-bit csvlist.dll under Wine, in a process without large-address awareness as the
file manager is: path listings of growing size opened (OpenFilePlugin, GetFindData of the
root, ClosePlugin) by bench/win32's driver until one is refused. Reports the largest size
that opened and its times; the target is that 10 000 000 lines open. Sizes to try:
CSV_BENCH_WIN32_LINES (default "10000000 12500000 15000000")."""

import os
import shutil
import subprocess


def windows_name(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(bench):
    if shutil.which("wine") is None or shutil.which("i686-w64-mingw32-g++-posix") is None:
        bench.skip("the 32-bit DLL: wine or the i686 mingw-w64 compiler is not installed")
        bench.target("a 10 000 000-line listing opens in the 32-bit file manager", None,
                     10000000, False, "not run")
        return
    build32 = os.path.join(bench.root, "build", "win32")
    subprocess.run(["cmake", "--preset", "win32"], cwd=bench.root, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build32, "--target", "csvlist", "csv_open32"],
                   check=True, stdout=subprocess.DEVNULL)
    wine_run = os.path.join(bench.root, "cmake", "wine-run")
    driver = os.path.join(build32, "bench", "csv_open32.exe")
    module = windows_name(os.path.join(build32, "plugin", "csvlist.dll"))
    sizes = [int(n) for n in os.environ.get("CSV_BENCH_WIN32_LINES",
                                            "10000000 12500000 15000000").split()]
    largest, largest_text = 0, "none opened"
    for lines in sizes:
        listing = bench.listing(lines)
        done = subprocess.run([wine_run, driver, module, windows_name(listing)],
                              capture_output=True, text=True)
        result = done.stdout.strip() or done.stderr.strip()[:300]
        bench.figure("32-bit open of %d lines (%.0f MB)" % (lines, os.path.getsize(listing) / 1e6),
                     result)
        if done.returncode != 0:
            break
        largest, largest_text = lines, result
    bench.figure("largest listing tried that the 32-bit module opened", "%d lines: %s"
                 % (largest, largest_text))
    bench.target("a 10 000 000-line listing opens in the 32-bit file manager", largest,
                 10000000, largest >= 10000000)
