#!/usr/bin/env python3
"""The real lmx4.exe under Wine in a virtual X display.

An installation folder is copied into a scratch folder and run in a scratch copy of the
build's wineboot prefix, with Wine's HTML engine disabled (so no installer prompt appears and
the page area stays empty). The window probe drives it from outside: it reads the window's
controls by their texts, takes a picture of the window, posts the tray icon's callbacks and
picks items of the tray menu. Steps, in order, each building on the one before:

  1. lmx4.exe starts and shows its window with the localized idle texts and the page control;
  2. a second lmx4.exe hands over to the running one (whose window was in the tray) and ends;
  3. the tray menu's repair item starts a scan that finds and repairs two planted entries,
     while the window, brought back from the tray, shows the progress panel;
  4. the tray menu's close item ends the program with the unload lines in run.log;
  5. "/scheduled" starts hidden in the tray (and the close item ends it);
  6. navigating the page control to "action:START_SCAN:" runs a scan that repairs, and the
     navigation is cancelled.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APP_PATH_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\lumavexmissing.exe"
TITLE = "Lumavex v."
TRAY_DOUBLE_CLICK, TRAY_RIGHT_BUTTON_UP = 515, 517
MENU_OPEN, MENU_REPAIR, MENU_CLOSE = 0, 1, 2
UNLOAD_LINES = ["mnuClose_Click: unloading"] + ["Form1.Unload.%d" % n for n in range(1, 7)]

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(predicate, seconds, step=0.5):
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def language_texts(path):
    """key -> text of a language file (UTF-16 with a byte-order mark, section "Lang")."""
    texts = {}
    with open(path, encoding="utf-16") as file:
        for line in file:
            key, sep, value = line.rstrip("\r\n").partition("=")
            if sep:
                texts[key.strip()] = value
    return texts


class Machine:
    """A scratch Wine prefix with its own virtual display, and the installation in it."""

    def __init__(self, args):
        self.args = args
        work = os.path.abspath(args.work)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        self.prefix = os.path.join(work, "prefix")
        shutil.copytree(args.prefix_template, self.prefix, symlinks=True)
        self.folder = os.path.join(work, "Lumavex")
        shutil.copytree(args.installation, self.folder)
        shutil.copy(args.page_entry, self.folder)
        self.work = work
        self.display = self.start_display()
        self.env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=":%d" % self.display,
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mshtml=d;mscoree=d")
        # Wine's server stays for the whole test (each program then meets it running, never
        # on its way out), and its helper processes come up once, before the first program.
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        self.probe("find", "", 1)

    def start_display(self):
        for number in range(140, 200):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                    not os.path.exists("/tmp/.X%d-lock" % number):
                self.xvfb = subprocess.Popen(
                    ["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if wait_until(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), 10, 0.1):
                    return number
                self.xvfb.kill()
        raise RuntimeError("no free X display")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        self.xvfb.send_signal(signal.SIGTERM)
        self.xvfb.wait(10)

    def wine(self, *arguments, timeout=150):
        # Output goes through a file, not a pipe: a helper of Wine's that a program starts
        # (the desktop process) inherits its output and would hold a pipe open for good.
        with tempfile.TemporaryFile() as output:
            code = subprocess.run(["wine", *arguments], env=self.env, stdout=output,
                                  stderr=subprocess.DEVNULL, timeout=timeout,
                                  cwd=self.folder).returncode
            output.seek(0)
            return code, output.read().decode("utf-8", errors="replace")

    def probe(self, *arguments):
        # Wine itself may take a while to start a program on a busy machine: the probe's own
        # waits come on top of that. A probe that Wine never lets start is tried once more.
        for attempt in range(2):
            try:
                return self.wine(self.args.probe, *[str(a) for a in arguments], timeout=150)
            except subprocess.TimeoutExpired:
                print("      (the window probe did not start; trying again)", flush=True)
        return 1, ""

    def start(self, *arguments, program="lmx4.exe", output=None):
        """Starts a program of the installation; its output goes to the file output."""
        target = open(output, "w") if output else subprocess.DEVNULL
        try:
            return subprocess.Popen(["wine", os.path.join(self.folder, program), *arguments],
                                    env=self.env, cwd=self.folder, stdout=target,
                                    stderr=subprocess.DEVNULL)
        finally:
            if output:
                target.close()

    def settle(self):
        """Gives a program that ended the moment Wine needs to forget its windows."""
        time.sleep(2)

    def run_log(self):
        try:
            with open(os.path.join(self.folder, "run.log"), encoding="utf-8",
                      errors="replace") as file:
                return file.read()
        except OSError:
            return ""

    def window(self, visibility=None, seconds=30):
        """The main window's visibility flag (True/False), or None when it did not come."""
        arguments = ["find", TITLE, int(seconds * 1000)] + ([visibility] if visibility else [])
        code, out = self.probe(*arguments)
        return None if code != 0 else out.split()[1] == "1"

    def iconic(self):
        code, out = self.probe("find", TITLE, 1000)
        return code == 0 and out.split()[2] == "1"

    def controls(self):
        """(class, visible, text) of every control of the main window."""
        return [(kind, visible, text) for kind, _, visible, text in self.places()]

    def places(self):
        """(class, (width, height), visible, text) of every control of the main window."""
        code, out = self.probe("places", TITLE)
        rows = []
        for line in out.splitlines():
            parts = line.split("|", 3)
            if len(parts) == 4:
                size = tuple(int(n) for n in parts[1].split()[1].split("x"))
                rows.append((parts[0], size, parts[2] == "1", parts[3]))
        return rows

    def plant(self):
        self.wine("reg", "add", RUN_KEY, "/v", "Lumavex Test", "/d",
                  r"C:\Missing Folder\missing.exe", "/f")
        self.wine("reg", "add", APP_PATH_KEY, "/ve", "/d",
                  r"C:\Missing Folder\lumavexmissing.exe", "/f", "/reg:32")

    def planted_present(self):
        """Whether each planted entry still names its missing file (the repair of an
        application path deletes the value and leaves the empty key)."""
        run = self.wine("reg", "query", RUN_KEY, "/v", "Lumavex Test")[1]
        app_path = self.wine("reg", "query", APP_PATH_KEY, "/reg:32")[1]
        return ["Missing Folder" in run, "Missing Folder" in app_path]

    def tray_menu(self, item):
        self.probe("tray", TITLE, TRAY_RIGHT_BUTTON_UP)
        return self.probe("menu", item, 5000)

    def to_tray(self):
        self.probe("close", TITLE)
        return wait_until(lambda: self.window(seconds=1) is False, 15)

    def repairs(self):
        return self.run_log().count("Repair finished")


def step_start(machine, texts):
    program = machine.start()
    check(machine.window("visible", 60) is True, "lmx4.exe shows its main window")
    # The telemetry question comes 0.7 s after the start, once per machine.
    code, out = machine.probe("box", "Lumavex", "no", 15000)
    question = texts["allow_telemetry_inquiry"].replace("_programname_", texts["_programname_"])
    check(code == 0 and question.split("||")[0][:40] in out,
          "the telemetry question is asked in the installer's language")
    rows = machine.controls()
    labels = [text for kind, _, text in rows if kind == "Static"]
    check(texts["frmmain_phase_idle"] in labels, "the phase label holds the idle text")
    check(texts["frmmain_btnStop"] in labels, "the Stop link holds its text")
    check(any(kind == "Shell Embedding" for kind, _, _ in rows),
          "the WebBrowser control is in place in the page panel")
    return program


def step_hand_over(machine, first):
    check(machine.to_tray(), "the close box hides the window into the tray")
    second = machine.start()
    try:
        code = second.wait(60)
    except subprocess.TimeoutExpired:
        second.kill()
        code = None
    check(code == 0, "a second lmx4.exe ends by itself")
    check(first.poll() is None, "the first lmx4.exe keeps running")
    check(wait_until(lambda: machine.window(seconds=1) is True, 10),
          "the running instance's window comes back within the hand-over poll")
    check("Refreshing from tray - 1" in machine.run_log(), "run.log shows the restore from the tray")


def step_tray_scan(machine, texts, screenshot):
    machine.plant()
    check(all(machine.planted_present()), "two broken entries are planted")
    repairs = machine.repairs()
    check(machine.to_tray(), "the window is in the tray again")
    code, menu = machine.tray_menu(MENU_REPAIR)
    check(code == 0, "the tray menu opens on a right click while the window is hidden")
    # A scan that starts with the window hidden says so in a notification window.
    code, out = machine.probe("find", "class:Lumavex.SmallNotifyWindow", 30000, "visible")
    if check(code == 0, "a notification window tells that the scan started"):
        code, out = machine.probe("controls", "class:Lumavex.SmallNotifyWindow")
        message = texts["startmessage_search"].replace("_programname_", texts["_programname_"])
        check(message in out, "... with the localized start message")
    scanning = texts["frmmain_phase_scanning"].split("%1")[0].strip()
    machine.probe("tray", TITLE, TRAY_DOUBLE_CLICK)

    def scanning_panel():
        rows = machine.places()
        return rows if any(text.startswith(scanning) and visible
                           for kind, _, visible, text in rows) else None
    rows = wait_until(scanning_panel, 60)
    if check(rows is not None, "the restored window shows the progress panel with the "
                               "localized scanning phase"):
        check(any(kind == "msctls_progress32" and visible for kind, _, visible, _ in rows),
              "the progress bar is visible")
        panel = [(kind, size) for kind, size, visible, text in rows
                 if visible and kind in ("msctls_progress32", "Static")]
        check(len(panel) == 5 and all(w > 0 and h > 0 for _, (w, h) in panel),
              "the bar and the four labels have a place on the panel")
        # The scan runs on the window's thread: what it painted reaches the screen when it
        # next lets events run.
        time.sleep(3)
        check(machine.probe("screenshot", TITLE, screenshot)[0] == 0 and
              os.path.getsize(screenshot) > 100000, "a picture of the progress panel is taken")
        print("      picture: " + screenshot)
    check(wait_until(lambda: machine.repairs() > repairs, 240, 1),
          "the scan started from the tray menu runs to its repair")
    check(machine.planted_present() == [False, False], "both planted entries are repaired")
    backups = os.listdir(os.path.join(machine.folder, "backup"))
    check(any(name.endswith(".reg") for name in backups), "the repair left .reg backups")


def step_tray_close(machine, program):
    check(machine.to_tray(), "the window goes to the tray before closing")
    machine.tray_menu(MENU_CLOSE)
    try:
        code = program.wait(60)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "the tray menu's close item ends the program")
    log = machine.run_log()
    check(all(line in log for line in UNLOAD_LINES), "run.log holds the unload lines")
    machine.settle()


def step_scheduled(machine):
    program = machine.start("/scheduled")
    check(machine.window(seconds=60) is False, "a \"/scheduled\" start has its window hidden")
    time.sleep(3)
    check(machine.window(seconds=1) is False, "... and it stays in the tray")
    log = machine.run_log()
    check("Form_Activate" not in log, "the hidden window was never activated")
    machine.tray_menu(MENU_CLOSE)
    try:
        check(program.wait(60) == 0, "the scheduled instance ends by the tray's close item")
        machine.settle()
    except subprocess.TimeoutExpired:
        program.kill()
        check(False, "the scheduled instance ends by the tray's close item")


def step_page_navigation(machine):
    machine.plant()
    address = "action:START_SCAN:"
    output = os.path.join(machine.work, "page-navigation.txt")
    program = machine.start(address, program="lmx4_page_navigation.exe", output=output)
    check(wait_until(lambda: machine.repairs() > 0, 240, 1) and
          "invoked action: START_SCAN" in machine.run_log(),
          "navigating the page control to \"action:START_SCAN:\" runs a scan to its repair")
    check(machine.planted_present() == [False, False], "the planted entries are repaired again")
    machine.to_tray()
    machine.tray_menu(MENU_CLOSE)
    try:
        program.wait(60)
    except subprocess.TimeoutExpired:
        program.kill()
    with open(output, encoding="utf-8", errors="replace") as file:
        out = file.read()
    after = [line for line in out.splitlines() if line.startswith("location after:")]
    check(len(after) == 1 and address not in after[0],
          "the navigation to the action address was cancelled")


def main():
    parser = argparse.ArgumentParser()
    for option in ("installation", "prefix-template", "probe", "page-entry", "languages", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    texts = language_texts(os.path.join(args.languages, "lmx4.cze.txt"))
    machine = Machine(args)
    try:
        program = step_start(machine, texts)
        step_hand_over(machine, program)
        step_tray_scan(machine, texts, os.path.join(machine.work, "progress-panel.bmp"))
        step_tray_close(machine, program)
        step_scheduled(machine)
        step_page_navigation(machine)
    finally:
        machine.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
