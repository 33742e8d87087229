"""vintok-board.exe under 64-bit Wine, seen by the Linux headless Chromium:
the board serves the archive in FOLDER, the page shows its reads, and a
whole read appended to the archive under its lock (by append_block.exe, as
the Windows reader appends) shows on the page within 2 s.

Usage: windows_board_check.py WINE64 BOARD_EXE APPEND_BLOCK_EXE FOLDER
FOLDER holds ibutton.reads.csv, vintok.ini, start-list.csv and new-read.csv
(the read to append: start number NEW_START_NUMBER, which the archive lacks).
Prints how long the new read took to show."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from board_fixture import end_process  # noqa: E402
from chromium import Chromium  # noqa: E402

NEW_START_NUMBER = "21"
SHOWS_WITHIN = 2.0

# The start numbers in the table of the latest reads.
READ_NUMBERS = "[...document.querySelectorAll('#reads tbody tr')].map(tr => tr.cells[0].textContent)"


def start_board(wine, board, folder):
    """The board on a free loopback port; its process and the page's address."""
    process = subprocess.Popen(
        [wine, board, "ibutton.reads.csv", "--ini", "vintok.ini", "--start-list", "start-list.csv",
         "--listen", "127.0.0.1:0"],
        cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        found = re.search(r"http://127\.0\.0\.1:\d+/", line)
        if found:
            return process, found.group(0)
    end_process(process)
    raise AssertionError("vintok-board.exe did not start: " + process.stderr.read())


def main():
    wine, board, append_block, folder = sys.argv[1:5]
    process, url = start_board(wine, board, folder)
    browser = Chromium()
    try:
        browser.open(url)
        browser.wait_for(READ_NUMBERS + ".length > 0", timeout=10)
        shown = browser.evaluate(READ_NUMBERS)
        if NEW_START_NUMBER in shown:
            raise AssertionError("the page shows %s before it was read: %s" % (NEW_START_NUMBER, shown))
        subprocess.run([wine, append_block, "ibutton.reads.csv", "new-read.csv"], cwd=folder,
                       stdin=subprocess.DEVNULL, check=True)
        took = browser.wait_for("%s.includes('%s')" % (READ_NUMBERS, NEW_START_NUMBER),
                                timeout=SHOWS_WITHIN)
        print("Windows tools: vintok-board.exe served the sample to Chromium; a read appended "
              "under the archive's lock showed in %.2f s" % took)
    finally:
        browser.close()
        end_process(process)


if __name__ == "__main__":
    main()
