"""The finish board in a real browser: headless Chromium opens the page that
vintok-board serves and the test checks what a person would see.

Usage: browser_test.py VINTOK_BOARD ARTIFACT_DIR (screenshots are kept there);
VINTOK_TEST_DATA_DIR names the fixtures."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_fixture import Archive, Board, ini_path, record  # noqa: E402
from chromium import Chromium  # noqa: E402

PROGRAM = ARTIFACTS = None

ROWS = """[...document.querySelectorAll('#reads tbody tr')].map(
    tr => [...tr.cells].map(td => td.textContent))"""

# Every cell of every table that is shown, as [left, right, top, bottom].
CELL_BOXES = """[...document.querySelectorAll('th, td')].filter(c => c.offsetParent !== null)
    .map(c => { const r = c.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; })"""


class BoardInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="board-browser-")
        self.archive = Archive(os.path.join(self.folder.name, "ibutton.reads.csv"))
        self.boards = []
        self.browser.size(1280, 800, mobile=False)
        self.browser.events.clear()

    def tearDown(self):
        for board in self.boards:
            board.stop()
        self.browser.open("about:blank")
        self.folder.cleanup()

    def start(self, port=0):
        board = Board(PROGRAM, self.archive.path, ini_path(), port)
        self.boards.append(board)
        return board

    def open(self, url, rows):
        self.browser.open(url)
        self.browser.wait_for("document.querySelectorAll('#reads tbody tr, #screen-table tbody tr')"
                              ".length === %d" % rows)

    def assertNoProblems(self):
        self.assertEqual(self.browser.problems(), [])

    def test_page_shows_the_reads_and_a_new_read_within_two_seconds(self):
        self.archive.append(record("12"), record("7", foxes=(1, 3), run_time=2710))
        board = self.start()
        self.open(board.url, 2)
        self.assertEqual(self.browser.evaluate(ROWS), [
            ["7", "", "", "2", "0:45:10", "OK"],
            ["12", "", "", "3", "0:52:05", "OK"],
        ])
        self.assertEqual(self.browser.evaluate("document.getElementById('connection').textContent"),
                         "live")
        self.browser.evaluate("window.notReloaded = true")
        self.archive.append(record("31", foxes=(2,), run_time=7300))
        waited = self.browser.wait_for(
            "document.querySelector('#reads tbody tr td').textContent === '31'", timeout=2.0)
        print("a new read showed after %.0f ms" % (waited * 1000))
        self.assertEqual(self.browser.evaluate(ROWS)[0], ["31", "", "", "1", "2:01:40", "OK"])
        self.assertTrue(self.browser.evaluate("window.notReloaded === true"))
        self.assertNoProblems()

    def test_texts_from_the_archive_show_as_characters(self):
        hostile = ["<script>alert(1)</script>", "<img src=x onerror=alert(2)>", "a&amp;b \"q\""]
        self.archive.append(*(record(text) for text in hostile))
        board = self.start()
        self.open(board.url, 3)
        shown = [row[0] for row in self.browser.evaluate(ROWS)]
        self.assertEqual(shown, list(reversed(hostile)))
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('main script, main img').length"), 0)
        opened = [e for e in self.browser.events if e["method"] == "Page.javascriptDialogOpening"]
        self.assertEqual(opened, [])
        self.assertNoProblems()

    def test_a_damaged_archive_line_is_skipped_with_one_line_on_standard_error(self):
        self.archive.append(record("12"), "2012-06-19 12:00:00,current,13\r\n", record("14"))
        board = self.start()
        self.open(board.url, 2)
        self.assertEqual([row[0] for row in self.browser.evaluate(ROWS)], ["14", "12"])
        self.boards.remove(board)
        self.assertEqual(board.stop(), self.archive.path + ":3: 40 fields expected, 3 found\n")

    def test_page_that_lost_the_board_reconnects_and_catches_up(self):
        self.archive.append(record("12"))
        board = self.start()
        self.open(board.url, 1)
        board.stop()
        self.boards.remove(board)
        self.browser.wait_for("document.getElementById('connection').textContent === 'reconnecting'")
        self.archive.append(record("44", foxes=(3,), run_time=600))
        self.start(board.port)
        self.browser.wait_for("document.querySelectorAll('#reads tbody tr').length === 2", timeout=10)
        self.assertEqual(self.browser.evaluate(ROWS)[0], ["44", "", "", "1", "0:10:00", "OK"])
        self.browser.wait_for("document.getElementById('connection').textContent === 'live'")

    def test_phone_view_shows_every_column_without_overflow(self):
        self.archive.append(*(record(str(n), run_time=3000 + n) for n in range(100, 130)))
        self.archive.append(record("131", foxes=(), run_time=-5))  # no foxes, a finish before the start
        board = self.start()
        self.browser.size(360, 740, mobile=True)
        self.open(board.url, 31)
        width = self.browser.evaluate("document.documentElement.clientWidth")
        self.assertEqual(width, 360)
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), width)
        boxes = self.browser.evaluate(CELL_BOXES)
        self.assertGreater(len(boxes), 6 * 31)
        self.assertEqual([b for b in boxes if b[0] < 0 or b[1] > width], [])
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#reads th')].map(th => th.textContent)"),
            ["No.", "Name", "Class", "Foxes", "Time", "Status"])
        self.browser.screenshot(os.path.join(ARTIFACTS, "board-phone-360x740.png"))
        # The search by start number.
        self.browser.evaluate("""(() => { const find = document.getElementById('find');
            find.value = '12'; find.dispatchEvent(new Event('input')); })()""")
        self.assertEqual([row[0] for row in self.browser.evaluate(ROWS)],
                         ["129", "128", "127", "126", "125", "124", "123", "122", "121", "120"])
        self.assertNoProblems()

    def test_big_screen_view_fills_the_screen_without_scrolling(self):
        self.archive.append(*(record(str(n), run_time=3000 + n) for n in range(200, 260)))
        board = self.start()
        self.browser.size(1920, 1080, mobile=False)
        self.browser.open(board.url + "?view=screen")
        self.browser.wait_for("document.querySelectorAll('#screen-table tbody tr').length > 5")
        self.assertEqual(self.browser.evaluate("document.getElementById('screen-title').textContent"),
                         "Latest reads")
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), 1920)
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollHeight"), 1080)
        boxes = self.browser.evaluate(CELL_BOXES)
        self.assertEqual([b for b in boxes if b[0] < 0 or b[1] > 1920 or b[2] < 0 or b[3] > 1080], [])
        rows = self.browser.evaluate(
            "[...document.querySelectorAll('#screen-table tbody tr')].map(tr => tr.cells[0].textContent)")
        self.assertEqual(rows, [str(n) for n in range(259, 259 - len(rows), -1)])
        # Large type: a row of text at least 36 px high, readable from five metres.
        self.assertGreaterEqual(self.browser.evaluate(
            "parseFloat(getComputedStyle(document.querySelector('#screen-table td')).fontSize)"), 36)
        self.browser.screenshot(os.path.join(ARTIFACTS, "board-screen-1920x1080.png"))
        self.assertNoProblems()


if __name__ == "__main__":
    PROGRAM, ARTIFACTS = sys.argv[1], sys.argv[2]
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
