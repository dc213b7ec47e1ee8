#!/usr/bin/env python3
"""The web view in a real browser: pravix --serve following three rehearsals
(each with its own STARS server), driven through headless Chromium.

  e2e_browser.py --pravix BIN --source DIR [--screenshots DIR]

Exit code 0: passed, 1: failed, 77: skipped (no chromium, chromedriver or
python3-selenium).
"""

import argparse
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(SKIP)

HEARTBEAT_S = 1.0


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_for(what, condition, timeout=30.0, step=0.1):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = condition()
            if last:
                return last
        except (WebDriverException, ValueError, KeyError):
            pass
        time.sleep(step)
    raise Failure("timed out waiting for " + what + (" (last: %r)" % (last,) if last is not None else ""))


def children_of(pid):
    """Every descendant process of pid, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        for c in parents.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


class Rehearsal:
    """pravix --rehearse with its own stars-server and sim-target."""

    def __init__(self, args, work, name, schedule, scale):
        self.name = name
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.history = os.path.join(self.dir, "history.sqlite")
        self.config = os.path.join(self.dir, "pravix.cfg")
        with open(self.config, "w") as f:
            f.write("INCLUDE examples/config.cfg\nPUBLISH_RUN_STATE 1\nHEARTBEAT_S %s\n"
                    "REMOTE_CONTROL_NODES Web\n" % HEARTBEAT_S)
        self.log = open(os.path.join(self.dir, "rehearsal.log"), "w+")
        self.proc = subprocess.Popen(
            [args.pravix, "--rehearse", schedule, "--time-scale", str(scale), "--history", self.history,
             "-c", self.config], cwd=args.source, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.port, self.keys = None, None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            m = re.search(r"listening on 127\.0\.0\.1:(\d+), keys in (\S+)", line)
            if m:
                self.port, self.keys = int(m.group(1)), m.group(2)
                break
        if not self.port:
            self.log.seek(0)
        check(self.port, "rehearsal %s did not start its server: %s" % (name, self.port or self.log.read()[-1000:]))
        # The web view's node and key, on this rehearsal's server.
        with open(os.path.join(self.keys, "Web.key"), "w") as f:
            f.write("web-key-0\nweb-key-1\n")
        self.helpers = []

    def drain(self):
        """Reads the rest of the output in the background (the run prints as it goes)."""
        import threading
        threading.Thread(target=lambda: self.proc.stdout.read(), daemon=True).start()

    def kill9(self):
        self.helpers = children_of(self.proc.pid)
        os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def close(self):
        for pid in [self.proc.pid] + self.helpers + children_of(self.proc.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            pass


def beamline_config(work, r, data_dir, users):
    path = os.path.join(work, r.name + "-web.cfg")
    with open(path, "w") as f:
        f.write("INCLUDE %s\nSTARS_PORT %d\nHISTORY_DB %s\nWEB_NODE Web\nWEB_KEY %s\nDATA_DIR %s\n"
                % (r.config, r.port, r.history, os.path.join(work, "Web.key"), data_dir))
        if users:
            f.write("WEB_USERS %s\n" % users)
    return path


def spectrum_file(path):
    """A Cu K spectrum as the simulator writes it; returns its number of points."""
    import math
    points = 150
    with open(path, "w") as f:
        f.write("Element: Cu\nEdge: K\nMode: Transmission\nD= 3.13551 A\n#  Angle(c)  Angle(o)  Time  I0  I1\n")
        for i in range(points):
            e = 8850 + i * 2.0
            theta = math.degrees(math.asin(12398.4193 / (2 * 3.13551 * e)))
            mu = 0.3 - 0.00002 * (e - 8850) + (1.0 if e > 8979 else 0.0)
            f.write("%.5f %.5f 1 100000 %.1f\n" % (theta, theta, 100000 * math.exp(-mu)))
    return points


def make_driver(work, width):
    options = webdriver.ChromeOptions()
    for a in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
              "--user-data-dir=" + tempfile.mkdtemp(dir=work, prefix="chromium-"),
              "--window-size=%d,900" % width, "--lang=en-GB"):
        options.add_argument(a)
    options.binary_location = shutil.which("chromium")
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def text_of(driver, css):
    """The text of the first element matching css, read at once (the pages redraw as events come)."""
    return driver.execute_script("const e = document.querySelector(arguments[0]);"
                                 " return e ? e.innerText : '';", css) or ""


def click(driver, element_id):
    driver.execute_script("document.getElementById(arguments[0]).click();", element_id)


def login(driver, base, user, password):
    driver.delete_all_cookies()
    driver.get(base + "/login")
    wait_for("the login form", lambda: driver.find_elements(By.ID, "loginButton"))
    driver.find_element(By.NAME, "user").send_keys(user)
    driver.find_element(By.NAME, "password").send_keys(password)
    driver.find_element(By.ID, "loginButton").click()
    wait_for("the floor after the login", lambda: driver.find_elements(By.ID, "floor"))


def post(base, path, body, headers):
    request = urllib.request.Request(base + path, data=body.encode(), headers=headers, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status
    except urllib.error.HTTPError as e:
        return e.code


def record_rows(history, sql):
    db = sqlite3.connect("file:%s?mode=ro" % history, uri=True)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pravix", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    if not shutil.which("chromium"):
        print("SKIP: chromium is not installed")
        return SKIP
    if not (shutil.which("chromedriver") or os.path.exists("/usr/bin/chromedriver")):
        print("SKIP: chromium-driver is not installed")
        return SKIP

    work = tempfile.mkdtemp(prefix="pravix-e2e-")
    rehearsals, serve, driver = [], None, None
    started = time.monotonic()
    try:
        # Off loopback without users: refused before anything is served.
        lonely = os.path.join(work, "lonely.cfg")
        with open(lonely, "w") as f:
            f.write("INCLUDE examples/config.cfg\nWEB_NODE Web\nWEB_KEY examples/keys/Orvex.key\n")
        refused = subprocess.run([args.pravix, "--serve", "-c", lonely, "--listen", "0.0.0.0:0"], cwd=args.source,
                                 capture_output=True, text=True, timeout=30)
        check(refused.returncode == 2 and "refusing to serve" in refused.stderr,
              "off loopback without WEB_USERS: %d %s" % (refused.returncode, refused.stderr))

        # The browser first: it takes the longest to start.
        driver = make_driver(work, 1200)
        with open(os.path.join(work, "Web.key"), "w") as f:
            f.write("web-key-0\nweb-key-1\n")
        data_dir = os.path.join(work, "data")
        os.makedirs(data_dir)
        points = spectrum_file(os.path.join(data_dir, "n01.dat"))
        fixtures = os.path.join(args.source, "tests", "web", "fixtures")
        # A: followed to its end; B: stopped by the operator; C: killed.
        a = Rehearsal(args, work, "BL-A", os.path.join(fixtures, "night.csv"), 0.2)
        rehearsals.append(a)
        b = Rehearsal(args, work, "BL-B", os.path.join(fixtures, "long.csv"), 0.3)
        rehearsals.append(b)
        c = Rehearsal(args, work, "BL-C", os.path.join(fixtures, "long.csv"), 0.3)
        rehearsals.append(c)
        for r in rehearsals:
            r.drain()

        users = os.path.join(work, "users")
        for name, role, password in (("op", "operator", "operator-pass"), ("vi", "viewer", "viewer-pass")):
            cfg = os.path.join(work, "users.cfg")
            with open(cfg, "w") as f:
                f.write("WEB_USERS %s\n" % users)
            added = subprocess.run([args.pravix, "--add-web-user", name, role, "-c", cfg], input=password + "\n",
                                   capture_output=True, text=True, timeout=30)
            check(added.returncode == 0, "--add-web-user: " + added.stderr)

        serving = os.path.join(work, "serve.cfg")
        with open(serving, "w") as f:
            f.write("HEARTBEAT_S %s\nWEB_USERS %s\n" % (HEARTBEAT_S, users))
            for r in rehearsals:
                f.write("WEB_BEAMLINE %s %s\n" % (r.name, beamline_config(work, r, data_dir, None)))
        serve_log = open(os.path.join(work, "serve.log"), "w+")
        serve = subprocess.Popen([args.pravix, "--serve", "-c", serving, "--listen", "127.0.0.1:0"], cwd=args.source,
                                 stdout=serve_log, stderr=subprocess.PIPE, text=True)
        line = serve.stderr.readline()
        m = re.search(r"http://(\S+?)/", line)
        check(m, "pravix --serve did not start: " + line)
        base = "http://" + m.group(1)

        driver.get(base + "/floor")
        check(driver.current_url.endswith("/login"), "a page without a login: " + driver.current_url)
        login(driver, base, "op", "operator-pass")

        # Floor: every beamline one row, all running.
        wait_for("three running rows", lambda: len(driver.find_elements(
            By.CSS_SELECTOR, "#floor tr[data-beamline] .state[data-state=running]")) == 3)

        # Now, A: each entry as it starts, the prompts' events, then the end.
        driver.get(base + "/now?bl=BL-A")
        seen = set()
        prompt_seen = False

        def follow():
            nonlocal prompt_seen
            t = text_of(driver, "#entryOf")
            if t:
                seen.add(t)
            prompt_seen = prompt_seen or "PromptWaiting" in text_of(driver, "#events")
            return driver.find_elements(By.CSS_SELECTOR, "#lastRun[data-outcome=finished]")

        shot_taken = False
        deadline = time.monotonic() + 60
        while not follow():
            check(time.monotonic() < deadline, "run A did not finish on the page: seen %s" % sorted(seen))
            if args.screenshots and not shot_taken and "entry 2 of 3" in seen:
                driver.save_screenshot(os.path.join(args.screenshots, "now-desktop.png"))
                shot_taken = True
            time.sleep(0.1)
        check({"entry 2 of 3", "entry 3 of 3"} <= seen, "entries seen on the Now page: %s" % sorted(seen))
        check(prompt_seen, "no prompt event on the Now page")

        # Schedule, A: each entry's state and verdict as the record has them.
        driver.get(base + "/schedule?bl=BL-A")
        wait_for("the schedule", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#schedule tr[data-entry]")) == 3)
        rows = driver.execute_script(
            "return [...document.querySelectorAll('#schedule tr[data-entry]')].map((r) =>"
            " [r.dataset.entry, r.dataset.state, r.dataset.verdict]);")
        recorded = record_rows(a.history, "SELECT e.position, e.outcome, (SELECT verdict FROM data_quality d WHERE"
                                          " d.entry_id = e.id ORDER BY d.id DESC LIMIT 1) FROM entries e ORDER BY e.id")
        check(len(recorded) == 3, "record of A: %s" % recorded)
        for (entry, state, shown_verdict), (position, outcome, verdict) in zip(rows, recorded):
            check(int(entry) == position + 1, "entry order")
            check(state == ("done" if outcome == "finished" else outcome),
                  "entry %d: page %s, record %s" % (position + 1, state, outcome))
            check((shown_verdict or None) == verdict, "verdict of entry %d" % (position + 1))
        if args.screenshots:
            driver.save_screenshot(os.path.join(args.screenshots, "schedule.png"))

        # Spectrum, A entry 1: every point of its data file drawn.
        driver.get(base + "/spectrum?bl=BL-A&entry=1")
        wait_for("the spectrum", lambda: driver.find_elements(By.CSS_SELECTOR, "#muPlot svg"))
        drawn = driver.execute_script("return document.querySelectorAll('#muPlot svg circle').length;")
        check(drawn == points, "points drawn: %s of %d" % (drawn, points))
        if args.screenshots:
            driver.save_screenshot(os.path.join(args.screenshots, "mu-plot.png"))

        # The operator stops B after the entry at work.
        driver.get(base + "/now?bl=BL-B")
        wait_for("the operator's button", lambda: driver.find_elements(By.ID, "stopAfter"))
        click(driver, "stopAfter")
        wait_for("the confirmation", lambda: driver.find_element(By.ID, "confirmYes").is_displayed())
        click(driver, "confirmYes")
        wait_for("the request sent", lambda: "RemoteStopAfterEntry" in text_of(driver, "#notice"))
        wait_for("B stopped", lambda: driver.find_elements(By.CSS_SELECTOR, "#lastRun[data-outcome=stopped]"))
        b.proc.wait(30)
        entries_b = record_rows(b.history, "SELECT position, outcome FROM entries ORDER BY id")
        check(entries_b and entries_b[-1][1] == "finished" and len(entries_b) < 12,
              "B's entries after the stop: %s" % entries_b)
        check(record_rows(b.history, "SELECT outcome FROM runs") == [("stopped",)], "B's run is not stopped")
        check(record_rows(b.history, "SELECT COUNT(*) FROM transcript WHERE line LIKE '%RemoteStopAfterEntry op %'")
              == [(1,)], "the record does not say who stopped B")

        # A forged request: the operator's cookie without the page's token.
        cookie = "; ".join("%s=%s" % (k["name"], k["value"]) for k in driver.get_cookies())
        forged = post(base, "/api/stop", "bl=BL-C&mode=now",
                      {"Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
        check(forged == 403, "forged stop answered %d" % forged)

        # A viewer sees C running, without buttons; its own request is refused too.
        login(driver, base, "vi", "viewer-pass")
        driver.get(base + "/now?bl=BL-C")
        wait_for("C running", lambda: driver.find_elements(By.CSS_SELECTOR, "h1 .state[data-state=running]"))
        check(not driver.find_elements(By.ID, "stopAfter") and not driver.find_elements(By.ID, "stopNow"),
              "a viewer has stop buttons")
        me = json.loads(driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/me', {credentials: 'same-origin'}).then((r) => r.text()).then(done);"))
        cookie = "; ".join("%s=%s" % (k["name"], k["value"]) for k in driver.get_cookies())
        viewer = post(base, "/api/stop", "bl=BL-C&mode=now", {"Cookie": cookie, "X-CSRF-Token": me.get("csrf", ""),
                                                              "Content-Type": "application/x-www-form-urlencoded"})
        check(viewer == 403, "a viewer's stop answered %d" % viewer)

        # Floor: C's Pravix killed; its row says "gone" within three heartbeats.
        driver.get(base + "/floor")
        wait_for("the floor", lambda: driver.find_elements(By.CSS_SELECTOR, "#floor tr[data-beamline=BL-C]"))
        if args.screenshots:
            driver.save_screenshot(os.path.join(args.screenshots, "floor.png"))
        c.kill9()
        killed = time.monotonic()
        wait_for("C gone", lambda: driver.find_elements(
            By.CSS_SELECTOR, "#floor tr.gone[data-beamline=BL-C] .state[data-state=gone]"), timeout=10)
        took = time.monotonic() - killed
        # The page's own poll adds at most a tenth of a second.
        check(took <= 3 * HEARTBEAT_S + 0.5, "gone after %.2f s" % took)
        if args.screenshots:
            driver.save_screenshot(os.path.join(args.screenshots, "floor-gone.png"))
            driver.get(base + "/history?bl=BL-A")
            wait_for("the history", lambda: driver.find_elements(By.CSS_SELECTOR, "#history tr[data-run]"))
            driver.save_screenshot(os.path.join(args.screenshots, "history.png"))
            driver.quit()
            driver = make_driver(work, 390)
            login(driver, base, "vi", "viewer-pass")
            driver.get(base + "/now?bl=BL-A")
            wait_for("the Now page", lambda: driver.find_elements(By.ID, "entryOf"))
            driver.set_window_size(390, 844)
            driver.save_screenshot(os.path.join(args.screenshots, "now-phone.png"))
        print("PASS (%.1f s)" % (time.monotonic() - started))
        return 0
    except Failure as e:
        print("FAIL: %s" % e)
        if driver:
            try:
                print("--- page %s:\n%s" % (driver.current_url, text_of(driver, "#main")[:2000]))
            except WebDriverException:
                pass
        for r in rehearsals:
            r.log.seek(0)
            print("--- %s stderr:\n%s" % (r.name, r.log.read()[-2000:]))
        return 1
    finally:
        if driver:
            driver.quit()
        if serve:
            serve.terminate()
            try:
                serve.wait(5)
            except subprocess.TimeoutExpired:
                serve.kill()
        for r in rehearsals:
            r.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
