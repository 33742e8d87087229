"""What the board's browser tests need: a readout archive written record by
record, and vintok-board started on a free loopback port."""

import calendar
import os
import re
import subprocess
import time

HEADER = ("pc_time,edition,start_number,fob_number,override_on,override_hour,override_minute,"
          "registration," + ",".join("slot%d" % n for n in range(32)) + "\r\n")

# 2012-06-19 10:00:00 at the event (UTC+2) on the boxes' clock.
START = 1340092800


def quoted(text, specials=',"\r\n'):
    if any(c in text for c in specials):
        return '"' + text.replace('"', '""') + '"'
    return text


def record(start_number, foxes=(1, 2, 3), run_time=3125, fob=None, card="0C5A3E110000007B",
           start=START):
    """One read of the worked event: start in slot 0 at `start` (UTC epoch
    seconds), the foxes found in slots 1..3 a few minutes apart, the finish
    in slot 31 (none when `run_time` is None); `card` is the fob's
    registration number."""
    slots = [-1] * 32
    slots[0] = start
    for i, fox in enumerate(foxes):
        slots[fox] = start + 300 * (i + 1)
    if run_time is not None:
        slots[31] = start + run_time
    fob = start_number if fob is None else fob
    fields = ["2012-06-19 12:00:00", "current", quoted(start_number), quoted(fob), "0", "", "",
              card] + [str(v) for v in slots]
    return ",".join(fields) + "\r\n"


def write_start_list(path, competitors):
    """A CSV start list as a spreadsheet exports it: (start number, family
    name, given name, club, class) a line."""
    with open(path, "w", newline="", encoding="utf-8") as f:
        f.write("Start number;Family name;Given name;Club;Class\r\n")
        for competitor in competitors:
            f.write(";".join(quoted(field, ';"\r\n') for field in competitor) + "\r\n")


class Archive:
    def __init__(self, path):
        self.path = path
        with open(path, "w", newline="") as f:
            f.write(HEADER)

    def append(self, *records):
        with open(self.path, "a", newline="") as f:
            f.write("".join(records))


def end_process(process):
    """Asks a process started by a test to end, and kills it if it will not."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Board:
    """vintok-board on 127.0.0.1; `port` 0 takes a free one."""

    def __init__(self, program, archive, ini, port=0, extra=()):
        self.process = subprocess.Popen(
            [program, archive, "--ini", ini, "--listen", "127.0.0.1:%d" % port, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        self.port = None
        while self.port is None:
            line = self.process.stdout.readline()
            if not line or time.monotonic() > deadline:
                raise RuntimeError("vintok-board did not start: " + self.process.stderr.read())
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
        self.url = "http://127.0.0.1:%d/" % self.port

    def stop(self):
        """Stops the board as Ctrl+C does; what it wrote on standard error."""
        end_process(self.process)
        return self.process.stderr.read()


def ini_path():
    return os.path.join(os.environ["VINTOK_TEST_DATA_DIR"], "ini", "worked_example.ini")


def event_today(path, utc_now, local_hour=12):
    """The worked event's file for today, with an offset from UTC that makes
    it `local_hour` o'clock at the event now, open since the hour before:
    for what the board reckons from its own clock. Returns the event's
    opening as UTC epoch seconds."""
    offset = local_hour - time.gmtime(utc_now).tm_hour
    local = time.gmtime(utc_now + 3600 * offset)
    with open(ini_path()) as f:
        text = f.read()
    for key, value in (("Name", "Spring Cup"), ("Day", local.tm_mday), ("Month", local.tm_mon),
                       ("Year", local.tm_year), ("OpenHour", local_hour - 1), ("CloseHour", 23),
                       ("UTCoffset", offset)):
        text = re.sub(r"(?m)^%s=.*$" % key, "%s=%s" % (key, value), text)
    with open(path, "w", newline="") as f:
        f.write(text)
    midnight = calendar.timegm((local.tm_year, local.tm_mon, local.tm_mday, 0, 0, 0))
    return midnight + 3600 * (local_hour - 1) - 3600 * offset
