"""The board reading the hub, in a real browser: two stations' archives
shipped into a PostgreSQL cluster the test starts, vintok-board --hub, and
headless Chromium showing a start number read at both stations as a
conflict, its text as characters, never as markup, a read at a station
whose vintok-sync follows its archive on the open page within a second, and
the big screen's stations panel following a station's sync as it stops.

Usage: hub_browser_test.py VINTOK_BOARD VINTOK_SYNC PG_BINDIR ARTIFACT_DIR;
VINTOK_TEST_DATA_DIR names the fixtures."""

import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from board_fixture import Archive, end_process, ini_path, record  # noqa: E402
from chromium import Chromium  # noqa: E402

BOARD = SYNC = PG_BINDIR = ARTIFACTS = None


class Cluster:
    """A PostgreSQL cluster in a temporary folder, on a Unix socket there only,
    run as nobody when the test runs as root (the server refuses root)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vintok-hub-")
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.dir, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        data = os.path.join(self.dir, "data")
        self.run("initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                 "--locale=C", "--no-sync")
        self.run("pg_ctl", "-D", data, "-l", os.path.join(self.dir, "server.log"), "-w", "-o",
                 "-c listen_addresses='' -k %s -p 5432 -c fsync=off" % self.dir, "start")
        self.conninfo = self.login("postgres")

    def login(self, user):
        """The connection string of `user` (every login comes in without a password here)."""
        return "host=%s port=5432 dbname=postgres user=%s" % (self.dir, user)

    def sql(self, statement):
        subprocess.run([os.path.join(PG_BINDIR, "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1",
                        self.conninfo, "-c", statement],
                       check=True, stdout=subprocess.DEVNULL)

    def run(self, program, *args):
        subprocess.run(self.as_user + [os.path.join(PG_BINDIR, program), *args], cwd=self.dir,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.run("pg_ctl", "-D", os.path.join(self.dir, "data"), "-m", "immediate", "-w", "stop")
        shutil.rmtree(self.dir, ignore_errors=True)


class HubBoardInBrowser(unittest.TestCase):
    def setUp(self):
        self.cluster = Cluster()
        self.addCleanup(self.cluster.stop)
        self.folder = tempfile.TemporaryDirectory(prefix="hub-browser-")
        self.addCleanup(self.folder.cleanup)
        self.browser = Chromium()
        self.addCleanup(self.browser.close)

    def sync(self, login, *args):
        done = subprocess.run([SYNC, "--hub", self.cluster.login(login), *args],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_conflicts_show_in_plain_text_and_a_new_read_within_a_second(self):
        self.sync("postgres", "--init")
        # Each station writes as its own login, the board reads as its own.
        self.cluster.sql("CREATE ROLE station1 LOGIN IN ROLE vintok_station;"
                         "CREATE ROLE station2 LOGIN IN ROLE vintok_station;"
                         "CREATE ROLE board LOGIN IN ROLE vintok_board")
        hostile = "<img src=x onerror=alert(1)>"
        archives = []
        for station, first in (("station1", "12"), ("station2", "7")):
            archive = Archive(os.path.join(self.folder.name, station + ".reads.csv"))
            archive.append(record(first), record(hostile))
            self.sync(station, "--station", station, archive.path, "--once")
            archives.append(archive)

        board = subprocess.Popen(
            [BOARD, "--hub", self.cluster.login("board"), "--ini", ini_path(),
             "--listen", "127.0.0.1:0"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(board.stderr.close)
        self.addCleanup(board.stdout.close)
        self.addCleanup(end_process, board)
        port = None
        deadline = time.monotonic() + 30
        while port is None and time.monotonic() < deadline:
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", board.stdout.readline())
            port = found and int(found.group(1))
        self.assertIsNotNone(port, "vintok-board did not start")

        self.browser.open("http://127.0.0.1:%d/" % port)
        self.browser.wait_for("document.querySelectorAll('#reads tbody tr').length === 4")
        self.assertEqual(self.browser.evaluate("document.getElementById('conflicts').hidden"), False)
        self.assertEqual(
            self.browser.evaluate("[...document.querySelectorAll('#conflicts h2, #conflict-list li')]"
                                  ".map(e => e.textContent)"),
            ["Start numbers read at several stations",
             "Start number %s was read at station1 and station2: read 2012-06-19 12:00:00 "
             "(station1: station1.reads.csv line 3), read 2012-06-19 12:00:00 "
             "(station2: station2.reads.csv line 3)" % hostile])
        # Both reads stay on the list.
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#reads tbody tr')].map(tr => tr.cells[0].textContent)"
            ".filter(t => t === %r).length" % hostile), 2)
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('main img').length"), 0)
        opened = [e for e in self.browser.events if e["method"] == "Page.javascriptDialogOpening"]
        self.assertEqual(opened, [])
        self.browser.screenshot(os.path.join(ARTIFACTS, "hub-board-conflict.png"))

        # A station following its archive: a fob read there is on the open
        # page within a second, without a reload.
        follower = subprocess.Popen(
            [SYNC, "--hub", self.cluster.login("station1"), "--station", "station1",
             archives[0].path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, follower)
        self.browser.evaluate("window.notReloaded = true")
        archives[0].append(record("30"))  # shown once the sync follows, whenever it started
        self.browser.wait_for("document.querySelector('#reads tbody tr td').textContent === '30'")
        archives[0].append(record("31"))
        waited = self.browser.wait_for(
            "document.querySelector('#reads tbody tr td').textContent === '31'", timeout=1.0)
        print("a read at a station showed on the page after %.0f ms" % (waited * 1000))
        self.assertTrue(self.browser.evaluate("window.notReloaded === true"))
        self.assertEqual(self.browser.problems(), [])

        # The big screen's stations panel: station1's sync follows its
        # archive, station2's shipped once and ended.
        self.browser.open("http://127.0.0.1:%d/?view=screen" % port)
        panel = ("[...document.querySelectorAll('#stations-panel li')]"
                 ".map(li => li.className + ': ' + li.textContent)")
        # The panel looks every 5 s, the board at the hub every 2 s.
        up = ["up: station1", "down: station2 not connected"]
        self.browser.wait_for("JSON.stringify(%s) === %r" % (panel, json.dumps(up, separators=(",", ":"))),
                              timeout=15.0)
        self.assertEqual(self.browser.evaluate(panel), up)
        self.browser.screenshot(os.path.join(ARTIFACTS, "hub-board-stations.png"))
        # The follower stops: the panel says so without a reload.
        end_process(follower)
        self.browser.wait_for("document.querySelector('#stations-panel li').className === 'down'",
                              timeout=15.0)
        self.assertEqual(self.browser.evaluate(panel),
                         ["down: station1 not connected", "down: station2 not connected"])
        self.assertEqual(self.browser.problems(), [])
        end_process(board)
        self.assertEqual(board.stderr.read(), "")


if __name__ == "__main__":
    BOARD, SYNC, PG_BINDIR, ARTIFACTS = sys.argv[1:5]
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
