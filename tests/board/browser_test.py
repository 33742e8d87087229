"""The finish board in a real browser: headless Chromium opens the page that
vintok-board serves and the test checks what a person would see.

Usage: browser_test.py VINTOK_BOARD ARTIFACT_DIR (screenshots are kept there);
VINTOK_TEST_DATA_DIR names the fixtures."""

import base64
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from board_fixture import (Archive, Board, event_today, ini_path, record,  # noqa: E402
                           write_start_list)
from chromium import Chromium  # noqa: E402

PROGRAM = ARTIFACTS = None

ROWS = """[...document.querySelectorAll('#reads tbody tr')].map(
    tr => [...tr.cells].map(td => td.textContent))"""

# The class results of the phone page: [class, rows of cell texts] a class.
RANKING = """[...document.querySelectorAll('#classes table.class-result')].map(table => {
    let heading = table.previousElementSibling;
    while (heading.tagName !== 'H3') heading = heading.previousElementSibling;
    return [heading.firstChild.textContent, [...table.tBodies[0].rows]
        .filter(tr => !tr.classList.contains('detail')).map(tr => [...tr.cells].map(td => td.textContent))];
    })"""

# Below each result of the phone page: its club and splits, [start number, text].
DETAILS = """[...document.querySelectorAll('#classes tr.detail')].map(
    tr => [tr.previousElementSibling.cells[1].textContent, tr.textContent])"""

# Each class of the phone page: [class, its counts, the still-out rows' cell texts].
STILL_OUT = """[...document.querySelectorAll('#classes h3')].map(h3 => {
    let at = h3.nextElementSibling, counts = '', rows = [];
    for (; at && at.tagName !== 'H3'; at = at.nextElementSibling) {
        if (at.classList.contains('counts')) counts = at.textContent;
        if (at.classList.contains('still-out') && at.tagName === 'TABLE')
            rows = [...at.tBodies[0].rows].map(tr => [...tr.cells].map(td => td.textContent));
    }
    return [h3.firstChild.textContent, counts, rows]; })"""

# Every cell of every table that is shown, as [left, right, top, bottom].
CELL_BOXES = """[...document.querySelectorAll('th, td')].filter(c => c.offsetParent !== null)
    .map(c => { const r = c.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; })"""

# The texts of shown cells that do not fit their cell (cut off or spilling over).
CUT_CELLS = """[...document.querySelectorAll('th, td:not(.may-cut)')].filter(c => c.offsetParent !== null)
    .filter(c => c.scrollWidth > c.clientWidth + 1 || c.scrollHeight > c.clientHeight + 1)
    .map(c => c.textContent)"""

# The column headings that do not fit on one line.
BROKEN_HEADINGS = """[...document.querySelectorAll('th')].filter(th => th.offsetParent !== null)
    .filter(th => { const r = document.createRange(); r.selectNodeContents(th);
                    return r.getClientRects().length > 1; }).map(th => th.textContent)"""

# The words of shown cells that are split over two lines.
BROKEN_WORDS = """[...document.querySelectorAll('th, td')].filter(c => c.offsetParent !== null)
    .flatMap(c => { const texts = [], walk = document.createTreeWalker(c, NodeFilter.SHOW_TEXT);
                    while (walk.nextNode()) texts.push(walk.currentNode); return texts; })
    .flatMap(node => {
        const broken = [];
        for (const word of node.data.matchAll(/\\S+/g)) {
            const r = document.createRange();
            r.setStart(node, word.index); r.setEnd(node, word.index + word[0].length);
            if (r.getClientRects().length > 1) broken.push(word[0]);
        }
        return broken; })"""

RANK_HEADINGS = ["Pos.", "No.", "Name", "Foxes", "Time", "Behind", "Status"]
SCREEN_RANK_HEADINGS = ["Pos.", "No.", "Name", "Club", "Foxes", "Time", "Behind", "Status"]

# Start numbers with a name, a club and a class, for the views that must fit.
CLASSES = ["M21", "W21", "M60"]
CLUBS = ["Radio Club North", "Fox Hunters", "ARDF Team South"]
FAMILIES = ["Alder", "Birch", "Kowalczyk", "Dunn", "Lindqvist", "Fir", "Gale", "Hale"]
GIVENS = ["Tom", "Max", "Magdalena", "Ole", "Ingrid", "Ana", "Eva", "Mia"]


def competitor(number):
    return (str(number), FAMILIES[number % 8], GIVENS[number % 8], CLUBS[number // 3 % 3],
            CLASSES[number % 3])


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

    def start(self, port=0, competitors=None, ini=None, classes=None):
        extra = []
        if competitors is not None:
            start_list = os.path.join(self.folder.name, "start-list.csv")
            write_start_list(start_list, competitors)
            extra = ["--start-list", start_list]
        if classes is not None:
            extra += ["--classes", os.path.join(self.folder.name, "classes.ini")]
            with open(extra[-1], "w") as f:
                f.write(classes)
        board = Board(PROGRAM, self.archive.path, ini or ini_path(), port, extra)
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
        # Over the event's time limit of two hours, said in words.
        self.assertEqual(self.browser.evaluate(ROWS)[0], ["31", "", "", "1", "2:01:40", "Over time"])
        self.assertTrue(self.browser.evaluate("window.notReloaded === true"))
        self.assertNoProblems()

    def test_a_start_number_read_with_two_fobs_is_shown_as_a_decision_to_make(self):
        self.archive.append(record("12"), record("12", run_time=2710, card="0C5A3E1100000099"))
        board = self.start(competitors=[competitor(12), competitor(13)])
        self.open(board.url, 2)
        self.browser.wait_for("!document.getElementById('notes').hidden")
        number, family, given, club, klass = competitor(12)
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#notes h2, #notes li')].map((e) => e.textContent)"), [
            "Results that need a decision",
            "Start number 12 (%s %s, %s) was read with different fobs; the result is held until "
            "a correction names the read that counts:" % (given, family, klass),
            "  fob 12 (0C5A3E110000007B), read 2012-06-19 12:00:00 (ibutton.reads.csv line 2)",
            "  fob 12 (0C5A3E1100000099), read 2012-06-19 12:00:00 (ibutton.reads.csv line 3)",
        ])
        # The indent of a read under its conflict stays on the page.
        self.assertEqual(self.browser.evaluate(
            "getComputedStyle(document.querySelector('#notes li')).whiteSpace"), "pre-wrap")
        self.assertIn(["", "12", given + " " + family, "3", "0:45:10", "", "Conflict"],
                      [row for name, rows in self.browser.evaluate(RANKING) for row in rows])
        self.assertNoProblems()

    def test_print_page_prints_every_class_on_a4_a_class_on_one_page(self):
        # Three classes of 30: two do not fit on one A4 page, each fits alone.
        self.archive.append(*(record(str(n)) for n in range(1, 91)))
        board = self.start(competitors=[competitor(n) for n in range(1, 91)])
        self.browser.open(board.url + "print")
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('section.class').length"),
                         3)
        pdf = os.path.join(self.folder.name, "print.pdf")
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(self.browser.call("Page.printToPDF",
                                                       preferCSSPageSize=True)["data"]))
        pages = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                               text=True, check=True).stdout.split("\f")
        self.assertIn("pts (A4)", subprocess.run(["pdfinfo", pdf], capture_output=True,
                                                  text=True, check=True).stdout)
        text = "\f".join(pages)
        # Every class, and in it every competitor, in the order of the ranking.
        at = 0
        for klass in ["W21", "M60", "M21"]:  # as the start list first names them
            at = text.index(klass + ": foxes 1 2 3, time limit 2:00:00", at)
            members = [n for n in range(1, 91) if competitor(n)[4] == klass]
            page = text.count("\f", 0, at)
            for n in members:
                at = text.index("%s %s" % (competitor(n)[2], competitor(n)[1]), at)
                self.assertEqual(text.count("\f", 0, at), page, "class %s split" % klass)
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
        self.assertEqual(
            board.stop(),
            self.archive.path + ":3: 41 fields expected (40 without utc_time), 3 found\n",
        )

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
        board = self.start(competitors=[competitor(n) for n in range(100, 132)])
        self.browser.size(360, 740, mobile=True)
        self.open(board.url, 31)
        width = self.browser.evaluate("document.documentElement.clientWidth")
        self.assertEqual(width, 360)
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), width)
        self.browser.wait_for(
            "document.querySelectorAll('#classes .class-result tbody tr:not(.detail)').length === 31")
        boxes = self.browser.evaluate(CELL_BOXES)
        # Both lists, heads and rows, each result with its club and splits below it,
        # and 130, who has no read, still out.
        self.assertEqual(len(boxes), 6 * (31 + 1) + 7 * (31 + 3) + 31 + 4 * 2)
        self.assertEqual([b for b in boxes if b[0] < 0 or b[1] > width], [])
        self.assertEqual(self.browser.evaluate(CUT_CELLS), [])
        self.assertEqual(self.browser.evaluate(BROKEN_HEADINGS), [])
        self.assertEqual(self.browser.evaluate(BROKEN_WORDS), [])
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#reads th')].map(th => th.textContent)"),
            ["No.", "Name", "Class", "Foxes", "Time", "Status"])
        self.assertEqual(self.browser.evaluate(ROWS)[1],
                         ["129", "Max Birch", "M21", "3", "0:52:09", "OK"])
        ranking = self.browser.evaluate(RANKING)
        self.assertEqual([name for name, rows in ranking], ["W21", "M60", "M21"])
        self.assertEqual(ranking[0][1][:2], [
            ["1", "100", "Ingrid Lindqvist", "3", "0:51:40", "", "OK"],
            ["2", "103", "Mia Hale", "3", "0:51:43", "+0:00:03", "OK"]])
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelector('#classes thead tr').cells].map(th => th.textContent)"),
            RANK_HEADINGS)
        self.browser.screenshot(os.path.join(ARTIFACTS, "board-phone-360x740.png"))
        self.browser.evaluate("document.getElementById('ranking').scrollIntoView()")
        self.browser.screenshot(os.path.join(ARTIFACTS, "board-phone-ranking-360x740.png"))
        # The search by start number.
        self.browser.evaluate("""(() => { const find = document.getElementById('find');
            find.value = '12'; find.dispatchEvent(new Event('input')); })()""")
        self.assertEqual([row[0] for row in self.browser.evaluate(ROWS)],
                         ["129", "128", "127", "126", "125", "124", "123", "122", "121", "120"])
        self.assertEqual(sorted(row[1] for name, rows in self.browser.evaluate(RANKING)
                                for row in rows), [str(n) for n in range(120, 130)])
        self.assertNoProblems()

    def screen_page(self):
        """The big screen's page now: its title and its rows' cell texts."""
        return self.browser.evaluate("""[document.getElementById('screen-title').textContent,
            [...document.querySelectorAll('#screen-table tbody tr')].map(
                tr => [...tr.cells].map(td => td.textContent))]""")

    def assertFitsTheScreen(self, width, height, clubs_give_way=False):
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), width)
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollHeight"), height)
        boxes = self.browser.evaluate(CELL_BOXES)
        self.assertEqual([b for b in boxes if b[0] < 0 or b[1] > width or b[2] < 0 or b[3] > height],
                         [])
        cut = CUT_CELLS.replace("may-cut", "club" if clubs_give_way else "may-cut")
        self.assertEqual(self.browser.evaluate(cut), [])

    def test_big_screen_view_cycles_through_the_classes_without_scrolling(self):
        self.archive.append(*(record(str(n), run_time=3000 + n) for n in range(200, 260)))
        board = self.start(competitors=[competitor(n) for n in range(200, 260)])
        self.browser.size(1920, 1080, mobile=False)
        # Each page stays up 8 s; here 1 s, so that the test sees every page.
        hurried = self.browser.hurry_timers(8)
        try:
            self.browser.open(board.url + "?view=screen")
            self.browser.wait_for("document.querySelectorAll('#screen-table tbody tr').length > 5")
            title, rows = self.screen_page()
            self.assertEqual(title, "Latest reads")
            self.assertEqual([row[0] for row in rows], [str(n) for n in range(259, 259 - len(rows), -1)])
            self.assertEqual(rows[0], ["259", "Ole Dunn", "W21", "3", "0:54:19", "OK"])
            self.browser.screenshot(os.path.join(ARTIFACTS, "board-screen-1920x1080.png"))
            self.assertFitsTheScreen(1920, 1080)
            # Large type: a row of text at least 36 px high, readable from five metres.
            self.assertGreaterEqual(self.browser.evaluate(
                "parseFloat(getComputedStyle(document.querySelector('#screen-table td')).fontSize)"), 36)

            # One turn: every class's pages in the start list's order, then the reads again.
            shown = {}
            while True:
                self.browser.wait_for(
                    "document.getElementById('screen-title').textContent !== %r" % title, timeout=5)
                title, rows = self.screen_page()
                if title == "Latest reads":
                    break
                self.assertEqual(self.browser.evaluate(
                    "[...document.querySelectorAll('#screen-table th')].map(th => th.textContent)"),
                    SCREEN_RANK_HEADINGS)
                if not shown:
                    self.browser.screenshot(os.path.join(ARTIFACTS, "board-screen-class-1920x1080.png"))
                self.assertFitsTheScreen(1920, 1080)
                shown.setdefault(title.split(" \u00b7 ")[0], []).extend(rows)
        finally:
            self.browser.undo_script(hurried)
        self.assertEqual(list(shown), ["M60", "M21", "W21"])
        for name in shown:
            numbers = [n for n in range(200, 260) if CLASSES[n % 3] == name]
            self.assertEqual([row[:2] for row in shown[name]],
                             [[str(place), str(n)] for place, n in enumerate(numbers, 1)])
        self.assertEqual(shown["W21"][0], ["1", "202", "Magdalena Kowalczyk", "Fox Hunters", "3",
                                           "0:53:22", "", "OK"])
        self.assertNoProblems()

    def test_a_new_read_shows_in_its_class_with_its_name_within_two_seconds(self):
        competitors = [("12", "Alder", "Tom", "Radio Club North", "M21"),
                       ("7", "Gale", "Eva", "Fox Hunters", "W21"),
                       ("31", "Iris", "Zoe", "ARDF Team South", "W21"),
                       ("5", "Dunn", "Ole", "Fox Hunters", "M21")]
        self.archive.append(record("12"), record("7", foxes=(1, 3), run_time=2710))
        board = self.start(competitors=competitors)
        self.open(board.url, 2)
        self.assertEqual(self.browser.evaluate(RANKING), [
            ["M21", [["1", "12", "Tom Alder", "3", "0:52:05", "", "OK"]]],
            ["W21", [["1", "7", "Eva Gale", "2", "0:45:10", "", "OK"]]],
        ])
        self.browser.evaluate("window.notReloaded = true")
        self.archive.append(record("31", run_time=4000))
        waited = self.browser.wait_for(
            "document.querySelectorAll('#classes table.class-result')[1].tBodies[0].rows[0].cells[1]"
            ".textContent === '31'", timeout=2.0)
        print("a new read showed in its class after %.0f ms" % (waited * 1000))
        self.assertEqual(self.browser.evaluate(RANKING)[1], ["W21", [
            ["1", "31", "Zoe Iris", "3", "1:06:40", "", "OK"],
            ["2", "7", "Eva Gale", "2", "0:45:10", "", "OK"]]])
        self.assertEqual(self.browser.evaluate(ROWS)[0],
                         ["31", "Zoe Iris", "W21", "3", "1:06:40", "OK"])
        # On a laptop's screen too, every heading on one line.
        self.assertEqual(self.browser.evaluate(BROKEN_HEADINGS), [])
        self.assertTrue(self.browser.evaluate("window.notReloaded === true"))
        self.assertNoProblems()

    def test_a_start_number_not_in_the_start_list_is_named_not_a_blank_row(self):
        self.archive.append(record("12"), record("99", run_time=3000))
        board = self.start(competitors=[competitor(12)])
        self.open(board.url, 2)
        self.assertEqual(self.browser.evaluate(ROWS), [
            ["99", "not in the start list", "", "3", "0:50:00", "OK"],
            ["12", "Ingrid Lindqvist", "M21", "3", "0:52:05", "OK"]])
        self.assertEqual(self.browser.evaluate(
            "getComputedStyle(document.querySelector('#reads tbody tr td.name')).color"),
            "rgb(170, 17, 17)")
        self.open(board.url + "?view=screen", 2)
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#screen-table tbody tr')].map(tr => tr.cells[1].textContent)"),
            ["not in the start list", "Ingrid Lindqvist"])
        self.assertNoProblems()

    # What the page says above the reads, and the badge beside the title.
    SOURCE = """[document.getElementById('source-state').hidden ? null :
        document.getElementById('source-text').textContent,
        !document.getElementById('source-kept').hidden,
        document.getElementById('connection').textContent,
        document.getElementById('connection').classList.contains('live')]"""

    def test_an_archive_not_there_yet_is_waited_for_by_name_never_shown_as_live(self):
        folder = os.path.join(self.folder.name, "event")
        self.archive = Archive.__new__(Archive)
        self.archive.path = os.path.join(folder, "ibutton.reads.csv")
        board = self.start()
        self.open(board.url, 0)
        waiting = "waiting for %s to appear (its folder %s does not exist)" % (self.archive.path,
                                                                               folder)
        self.browser.wait_for("document.getElementById('connection').textContent !== 'connecting'")
        self.assertEqual(self.browser.evaluate(self.SOURCE), [waiting, False, "waiting", False])
        self.open(board.url + "?view=screen", 0)
        self.browser.wait_for("document.getElementById('connection').textContent === 'waiting'")
        self.assertEqual(self.browser.evaluate(self.SOURCE), [waiting, False, "waiting", False])
        os.mkdir(folder)
        self.browser.wait_for("document.getElementById('source-text').textContent === %r"
                              % ("waiting for %s to appear" % self.archive.path))
        Archive(self.archive.path).append(record("12"))
        self.browser.wait_for("document.querySelectorAll('#screen-table tbody tr').length === 1")
        self.assertEqual(self.browser.evaluate(self.SOURCE), [None, False, "live", True])
        self.boards.remove(board)
        self.assertEqual(board.stop(), "vintok-board: %s\nvintok-board: waiting for %s to appear\n"
                         % (waiting, self.archive.path))
        self.assertNoProblems()

    def test_an_archive_replaced_or_cut_short_keeps_the_last_good_board_and_names_it(self):
        cases = [
            ("replaced", "another file stands in its place"),
            ("cut short", "it is shorter than the %d bytes read"),
        ]
        for how, reason in cases:
            with self.subTest(how):
                self.archive = Archive(os.path.join(self.folder.name, how + ".reads.csv"))
                self.archive.append(record("12"), record("7", run_time=2710))
                board = self.start()
                self.open(board.url, 2)
                shown = self.browser.evaluate(ROWS)
                read = os.path.getsize(self.archive.path)
                if how == "replaced":
                    replacement = Archive(self.archive.path + ".new")
                    replacement.append(record("31"), record("32"), record("33"))
                    os.replace(replacement.path, self.archive.path)
                else:
                    with open(self.archive.path, "r+b") as f:
                        f.truncate(read - 10)
                problem = "%s no longer holds what was read from it: %s" % (
                    self.archive.path, reason % read if "%d" in reason else reason)
                self.browser.wait_for("document.getElementById('connection').textContent === 'stopped'")
                self.assertEqual(self.browser.evaluate(self.SOURCE), [problem, True, "stopped", False])
                self.assertEqual(self.browser.evaluate(ROWS), shown)
                # Still served: a screen opened now shows the same board and the problem.
                self.open(board.url + "?view=screen", 2)
                self.browser.wait_for("document.getElementById('connection').textContent === 'stopped'")
                self.assertEqual(self.browser.evaluate(self.SOURCE), [problem, True, "stopped", False])
                self.assertEqual(self.browser.evaluate(
                    "[...document.querySelectorAll('#screen-table tbody tr')].map(tr => tr.cells[0].textContent)"),
                    ["7", "12"])
                self.assertIsNone(board.process.poll())
                self.assertNoProblems()
                self.browser.open("about:blank")
                self.boards.remove(board)
                self.assertEqual(board.stop(), "vintok-board: %s; the board keeps showing the reads "
                                 "taken before it\n" % problem)

    def test_texts_from_the_start_list_show_as_characters(self):
        competitors = [("12", "<script>alert(1)</script>", "", "<img src=x onerror=alert(2)>",
                        "<b>M21</b>"),
                       ("7", "O'Neil & \"Sons\"", "a&amp;b", "</td></tr>", "W21")]
        self.archive.append(record("12"), record("7", run_time=3000))
        board = self.start(competitors=competitors)
        self.open(board.url, 2)
        self.assertEqual([row[:3] for row in self.browser.evaluate(ROWS)], [
            ["7", "a&amp;b O'Neil & \"Sons\"", "W21"],
            ["12", "<script>alert(1)</script>", "<b>M21</b>"]])
        self.assertEqual(self.browser.evaluate(RANKING), [
            ["<b>M21</b>", [["1", "12", "<script>alert(1)</script>", "3", "0:52:05", "", "OK"]]],
            ["W21", [["1", "7", "a&amp;b O'Neil & \"Sons\"", "3", "0:50:00", "", "OK"]]],
        ])
        self.assertEqual([text.split(" Fox ")[0] for number, text in self.browser.evaluate(DETAILS)],
                         ["<img src=x onerror=alert(2)>", "</td></tr>"])
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('main script, main img, main b')"
                                               ".length"), 0)
        opened = [e for e in self.browser.events if e["method"] == "Page.javascriptDialogOpening"]
        self.assertEqual(opened, [])
        self.assertNoProblems()

    def test_a_result_is_said_in_the_same_words_everywhere_with_its_splits_and_time_behind(self):
        competitors = [("12", "Alder", "Tom", "Radio Club North", "M21"),
                       ("7", "Gale", "Eva", "Fox Hunters", "M21"),
                       ("31", "Iris", "Zoe", "ARDF Team South", "M21"),
                       ("5", "Dunn", "Ole", "Fox Hunters", "M21"),
                       ("8", "Hale", "Mia", "Fox Hunters", "M21")]
        self.archive.append(record("12"), record("7", foxes=(3, 1), run_time=2710),
                            record("31", run_time=7300), record("5", run_time=None),
                            record("8", run_time=3300))
        board = self.start(competitors=competitors)
        self.open(board.url, 5)
        self.assertEqual(self.browser.evaluate(ROWS), [
            ["8", "Mia Hale", "M21", "3", "0:55:00", "OK"],
            ["5", "Ole Dunn", "M21", "3", "", "Did not finish"],
            ["31", "Zoe Iris", "M21", "3", "2:01:40", "Over time"],
            ["7", "Eva Gale", "M21", "2", "0:45:10", "OK"],
            ["12", "Tom Alder", "M21", "3", "0:52:05", "OK"]])
        # The reader's own words stay at hand for the referee who points at the row.
        self.assertEqual(self.browser.evaluate(
            "document.querySelector('#reads tbody tr[data-start-number=\"5\"]').title"),
            "**Finish Punch ERROR**")
        self.assertEqual(self.browser.evaluate(RANKING), [["M21", [
            ["1", "12", "Tom Alder", "3", "0:52:05", "", "OK"],
            ["2", "8", "Mia Hale", "3", "0:55:00", "+0:02:55", "OK"],
            ["3", "7", "Eva Gale", "2", "0:45:10", "", "OK"],
            ["", "31", "Zoe Iris", "3", "2:01:40", "", "Over time"],
            ["", "5", "Ole Dunn", "3", "", "", "Did not finish"]]]])
        # Each fox with its time from the start, in the order found; those missed after.
        self.assertEqual(self.browser.evaluate(DETAILS), [
            ["12", "Radio Club North Fox 1 0:05:00 Fox 2 0:10:00 Fox 3 0:15:00"],
            ["8", "Fox Hunters Fox 1 0:05:00 Fox 2 0:10:00 Fox 3 0:15:00"],
            ["7", "Fox Hunters Fox 3 0:05:00 Fox 1 0:10:00 Fox 2 missed"],
            ["31", "ARDF Team South Fox 1 0:05:00 Fox 2 0:10:00 Fox 3 0:15:00"],
            ["5", "Fox Hunters Fox 1 0:05:00 Fox 2 0:10:00 Fox 3 0:15:00"]])
        page = self.browser.evaluate("document.body.innerText")
        for code in ["OverTime", "DidNotFinish", "MissingPunch", "ERROR"]:
            self.assertNotIn(code, page)
        # The big screen says it in the same words.
        self.open(board.url + "?view=screen&seconds=1", 5)
        self.assertEqual([row[-1] for row in self.screen_page()[1]],
                         ["OK", "Did not finish", "Over time", "OK", "OK"])
        self.browser.wait_for("document.getElementById('screen-title').textContent.startsWith('M21')")
        self.assertEqual([row[-1] for row in self.screen_page()[1]],
                         ["OK", "OK", "OK", "Over time", "Did not finish"])
        self.assertNoProblems()

    def test_who_is_still_out_is_listed_counting_down_until_a_read_takes_them_off(self):
        ini = os.path.join(self.folder.name, "vintok.ini")
        opened = event_today(ini, time.time())  # an hour or less ago
        competitors = [("1", "Alder", "Tom", "Radio Club North", "M21"),
                       ("2", "Birch", "Max", "Fox Hunters", "M21"),
                       ("3", "Gale", "Eva", "Fox Hunters", "W21")]
        self.archive.append(record("1", start=opened))
        # W21 had a minute: Eva Gale is over her time limit.
        board = self.start(competitors=competitors, ini=ini,
                           classes="[M21]\nTimeLimit = 180\n[W21]\nTimeLimit = 1\n")
        self.browser.size(360, 740, mobile=True)
        self.open(board.url, 1)
        self.browser.wait_for("document.querySelectorAll('table.still-out').length === 2")
        (m21, m21_counts, m21_out), (w21, w21_counts, w21_out) = self.browser.evaluate(STILL_OUT)
        now = time.time()
        self.assertEqual([m21, m21_counts, w21, w21_counts],
                         ["M21", "1 finished, 1 out", "W21", "0 finished, 1 out"])
        self.assertEqual([row[:3] for row in m21_out + w21_out],
                         [["2", "Max Birch", "11:00:00"], ["3", "Eva Gale", "11:00:00"]])

        def seconds(text):
            h, m, s = text.split(":")
            return int(h) * 3600 + int(m) * 60 + int(s)

        left = seconds(m21_out[0][3])
        self.assertLessEqual(abs(opened + 180 * 60 - now - left), 2)
        self.assertTrue(w21_out[0][3].startswith("over by "), w21_out[0][3])
        self.assertLessEqual(abs(now - (opened + 60) - seconds(w21_out[0][3][8:])), 2)
        self.assertEqual(self.browser.evaluate(
            "getComputedStyle(document.querySelectorAll('table.still-out tbody tr')[1].cells[0]).color"),
            "rgb(170, 17, 17)")
        # It counts down as the page stands.
        self.browser.wait_for("document.querySelector('table.still-out td.left').textContent !== %r"
                              % m21_out[0][3], timeout=3)
        self.assertLess(seconds(self.browser.evaluate(STILL_OUT)[0][2][0][3]), left)
        self.assertEqual(self.browser.evaluate(BROKEN_WORDS), [])
        self.assertLessEqual(self.browser.evaluate("document.documentElement.scrollWidth"), 360)
        self.browser.screenshot(os.path.join(ARTIFACTS, "board-phone-still-out-360x740.png"))

        # On the big screen, as a page of its own, with the event's name and clock.
        self.browser.size(1920, 1080, mobile=False)
        self.browser.open(board.url + "?view=screen&classes=M21&seconds=1")
        self.browser.wait_for("document.getElementById('screen-title').textContent === "
                              "'M21: still out'", timeout=5)
        self.assertEqual([row[:4] for row in self.screen_page()[1]],
                         [["2", "Max Birch", "Fox Hunters", "11:00:00"]])
        self.assertEqual(self.browser.evaluate("document.getElementById('event-name').textContent"),
                         "Spring Cup")
        clock = self.browser.evaluate("document.getElementById('clock').textContent")
        self.assertLessEqual(abs(seconds(clock) - (12 * 3600 + int(time.time() - opened) - 3600)), 2)
        self.browser.screenshot(os.path.join(ARTIFACTS, "board-screen-still-out-1920x1080.png"))

        # A read takes Max Birch off the list.
        self.browser.size(360, 740, mobile=True)
        self.open(board.url, 1)
        self.archive.append(record("2", start=opened))
        self.browser.wait_for("document.querySelectorAll('table.still-out').length === 1")
        self.assertEqual(self.browser.evaluate(STILL_OUT)[0][:3], ["M21", "2 finished, 0 out", []])
        self.assertNoProblems()

    def test_a_big_screen_shows_the_classes_its_address_names_filling_the_screen(self):
        long_name = ("99", "Kowalczyk-Lindqvist", "Ørjan \"Bø\" & <Søn>", "Radioklubben Nordre "
                     "Østerdalen og Omegn Amatørradioforening", "W21")
        competitors = [competitor(n) for n in range(200, 260)] + [long_name]
        self.archive.append(*(record(str(n), run_time=3000 + n) for n in range(200, 260)),
                            record("99", run_time=2000))
        board = self.start(competitors=competitors)
        self.browser.size(1920, 1080, mobile=False)
        self.browser.open(board.url + "?view=screen&classes=M21,W21&seconds=1")
        self.browser.wait_for("document.querySelectorAll('#screen-table tbody tr').length > 5")
        title, rows = self.screen_page()
        self.assertEqual(title, "Latest reads")
        self.assertEqual({row[2] for row in rows}, {"M21", "W21"})
        # The rows fill the screen: no room left for one more.
        row_height, last_bottom = self.browser.evaluate("""(() => {
            const rows = document.querySelectorAll('#screen-table tbody tr');
            const last = rows[rows.length - 1].getBoundingClientRect();
            return [last.height, last.bottom]; })()""")
        self.assertLessEqual(last_bottom, 1080)
        self.assertGreater(last_bottom + row_height, 1080)
        titles, began, changes = [title], time.monotonic(), 0
        while True:
            self.browser.wait_for(
                "document.getElementById('screen-title').textContent !== %r" % title, timeout=5)
            changes += 1
            title, rows = self.screen_page()
            if title == "Latest reads":
                break
            titles.append(title)
            self.assertFitsTheScreen(1920, 1080, clubs_give_way=True)
            if title.startswith("W21") and rows[0][1] == "99":
                self.browser.screenshot(os.path.join(ARTIFACTS, "board-screen-long-name-1920x1080.png"))
                # The longest name whole; the club gives way.
                self.assertEqual(rows[0][2], "Ørjan \"Bø\" & <Søn> Kowalczyk-Lindqvist")
                name, club = self.browser.evaluate("""[...document.querySelector(
                    '#screen-table tbody tr').cells].slice(2, 4).map(
                    c => [c.scrollWidth, c.clientWidth, c.getBoundingClientRect().right])""")
                self.assertLessEqual(name[0], name[1])
                self.assertLessEqual(club[2], 1920)
        # Each page stayed up about the second the address asks for.
        self.assertLess((time.monotonic() - began) / changes, 1.8)
        self.assertEqual(titles, ["Latest reads",
                                  "M21 \u00b7 20 finished, 0 out (1/2)", "M21 \u00b7 20 finished, 0 out (2/2)",
                                  "W21 \u00b7 21 finished, 0 out (1/2)", "W21 \u00b7 21 finished, 0 out (2/2)"])
        self.assertNoProblems()

if __name__ == "__main__":
    PROGRAM, ARTIFACTS = sys.argv[1], sys.argv[2]
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
