#!/usr/bin/env python3
"""The options window of the real lmx4.exe under Wine in a virtual X display.

The page action "action:CLICK_OPTIONS:" opens the options window over the main window. The
window probe sets its controls by window messages as a user's clicks would (option buttons,
drop-down lists, check boxes, the language list), opens the scan-range window from it and
unticks a range there, presses OK in both, and the test then reads the program settings in the
registry and setup.ini and data.ini: they hold exactly the values chosen. Pictures of both
windows, localized in the installer's language, are left in the work folder to be looked at.

The controls are addressed by their window ids: 100 + their position in the window's table.
"""
import argparse
import glob
import os
import sys

import lmx4_program_test as program
from lmx4_program_test import Machine, check, language_texts, wait_until

# By window class: a title in another script than Latin does not survive a command line.
OPTIONS = "class:Lumavex.OptionsDialog"
SCAN_RANGE = "class:Lumavex.OptionsScanAreas"
SETTINGS_KEY = r"HKCU\Software\VB and VBA Program Settings\lmx4"
BM_CLICK, BM_GETCHECK, CB_SETCURSEL = 0x00F5, 0x00F0, 0x014E
# Options window: positions in its table.
SCAN_NEVER, DEFRAG_WEEKLY, DEFRAG_DAY, DEFRAG_HOUR, SCAN_AREAS = 3, 6, 7, 8, 9
DELETE_RS, START_NOTIFICATION, PAUSE_ON_ACTIVITY, PLAY_FINISH_SOUND, TELEMETRY = 10, 11, 12, 13, 14
LANGUAGE_LIST, OK_BUTTON = 17, 20
# Scan-range window.
RANGE_FONTS, RANGE_EMPTY_KEYS, RANGE_OK = 0, 14, 15


def control(machine, title, position, message, wparam=0, lparam=0, post=False):
    """Sends (or posts) one message to a control; the answer of a sent one."""
    code, out = machine.probe("post" if post else "send", title, 100 + position, message, wparam,
                              lparam)
    return int(out.split()[0]) if code == 0 and not post and out.split() else code


def controls(machine, title, *messages):
    """Sends messages (position, message, wparam, lparam) in turn with one probe."""
    arguments = []
    for position, message, wparam, lparam in messages:
        arguments += [100 + position, message, wparam, lparam]
    return machine.probe("send", title, *arguments)[0] == 0


def ini_values(path):
    """key -> value of an INI file the program wrote (ANSI or UTF-16), section "Main"."""
    if not path or not os.path.exists(path):
        return {}
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else \
        raw.decode("cp1252", errors="replace")
    values, section = {}, ""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]")
        elif "=" in line and section.lower() == "main":
            key, _, value = line.partition("=")
            values[key.strip().lower()] = value.strip()
    return values


def schedule(machine, schedule_id):
    out = machine.wine("reg", "query", SETTINGS_KEY + "\\scheduler." + schedule_id)[1]
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "REG_SZ":
            values[parts[0]] = parts[2]
    return (values.get("interval"), values.get("hour"), values.get("day"))


def step_options(machine, texts):
    output = os.path.join(machine.work, "options-window.txt")
    started = machine.start("--program-parts", "action:CLICK_OPTIONS:",
                            program="lmx4_page_navigation.exe", output=output)
    # The telemetry question of the first start comes first; it is answered "no".
    machine.probe("box", "Lumavex", "no", 30000)
    caption = OPTIONS
    code, out = machine.probe("find", caption, 30000, "visible")
    if not check(code == 0, "\"action:CLICK_OPTIONS:\" opens the options window"):
        started.kill()
        return
    check(texts["frmOptionsPro_caption"] in out, "... with its localized caption")
    code, out = machine.probe("controls", caption)
    check(texts["frmOptionsPro_DeleteRS"] in out and texts["frmOptionsPro_ScanAreas"] in out,
          "its captions are the installer language's")
    check(control(machine, caption, TELEMETRY, BM_GETCHECK) == 0,
          "the telemetry box shows the answer to the start's question")

    # The scan never runs; the optimization runs on Wednesdays at 22:00; the switches turn.
    check(controls(machine, caption, (SCAN_NEVER, BM_CLICK, 0, 0),
                   (DEFRAG_WEEKLY, BM_CLICK, 0, 0), (DEFRAG_DAY, CB_SETCURSEL, 2, 0),
                   (DEFRAG_HOUR, CB_SETCURSEL, 22, 0), (DELETE_RS, BM_CLICK, 0, 0),
                   (START_NOTIFICATION, BM_CLICK, 0, 0), (PAUSE_ON_ACTIVITY, BM_CLICK, 0, 0),
                   (TELEMETRY, BM_CLICK, 0, 0), (LANGUAGE_LIST, CB_SETCURSEL, 5, 0)),
          "the controls take the user's choices")
    shot = os.path.join(machine.work, "options-window.bmp")
    check(machine.probe("screenshot", caption, shot)[0] == 0, "a picture of the options window")
    print("      picture: " + shot)

    # The scan-range window over it: two ranges off, saved by its own OK.
    control(machine, caption, SCAN_AREAS, BM_CLICK, post=True)
    range_caption = SCAN_RANGE
    code, out = machine.probe("find", range_caption, 15000, "visible")
    if check(code == 0, "\"Scan range...\" opens the scan-range window"):
        check(texts["frmOptionsRange_caption"] in out, "... with its localized caption")
        code, out = machine.probe("controls", range_caption)
        check(texts["frmOptionsRange_Fonts"] in out, "... localized")
        shot = os.path.join(machine.work, "scan-range-window.bmp")
        check(machine.probe("screenshot", range_caption, shot)[0] == 0,
              "a picture of the scan-range window")
        print("      picture: " + shot)
        controls(machine, range_caption, (RANGE_FONTS, BM_CLICK, 0, 0),
                 (RANGE_EMPTY_KEYS, BM_CLICK, 0, 0))
        control(machine, range_caption, RANGE_OK, BM_CLICK, post=True)
        check(machine.probe("gone", range_caption, 15000)[0] == 0,
              "its OK closes the scan-range window")

    control(machine, caption, OK_BUTTON, BM_CLICK, post=True)
    check(machine.probe("gone", caption, 15000)[0] == 0, "OK closes the options window")
    log = machine.run_log()
    check("frmOptions.Load" in log and "frmOptions.OK" in log, "run.log holds the load and the OK")

    check(schedule(machine, "search") == ("4", "0", "0"), "the scan's schedule is never")
    check(schedule(machine, "optimize") == ("2", "22", "3"),
          "the optimization's schedule is weekly, hour 22, day 3")
    setup = ini_values(os.path.join(machine.folder, "setup.ini"))
    expected = {"deletereadonly": "1", "notifyonstart": "0", "playsoundonfinish": "1",
                "auto_pause": "0", "user_language": "en_US", "scanrange_fonts": "0",
                "scanrange_emptykeys": "0", "scanrange_typelib": "1"}
    got = {key: setup.get(key) for key in expected}
    check(got == expected, "setup.ini holds the values chosen: %s" % got)
    data = glob.glob(os.path.join(machine.prefix, "drive_c", "**", "CorvantaToolsPersistent",
                                  "data.ini"), recursive=True)
    check(ini_values(data[0] if data else None).get("telemetry_allowed") == "1",
          "data.ini holds the telemetry consent")
    machine.to_tray()
    machine.tray_menu(program.MENU_CLOSE)
    try:
        started.wait(60)
    except Exception:
        started.kill()


def main():
    parser = argparse.ArgumentParser()
    for option in ("installation", "prefix-template", "probe", "page-entry", "languages", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    texts = language_texts(os.path.join(args.languages, "lmx4.cze.txt"))
    machine = Machine(args)
    try:
        step_options(machine, texts)
    finally:
        machine.close()
    if program.failures:
        print("%d check(s) failed" % len(program.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
