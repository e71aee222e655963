#!/usr/bin/python3
"""The page in a real browser: headless Chromium driven through chromedriver
by Selenium opens the built page, from file:// and from a static server on
127.0.0.1, over the files that make_web_fixtures writes, and holds what it
shows and saves to the native tool's own runs of the same files.

    /usr/bin/python3 browser_test.py --tool build/d88unpack --page build/web/page
        --fixtures build/tests/make_web_fixtures --bench build/bench/make_bench
        --sample sample/sample.d88 --scratch build/tests/scratch/browser [unittest args]

It skips (status 77) with its reason when the page is not built or Chromium,
chromedriver or Selenium is missing, unless D88UNPACK_WEB_REQUIRED=1, when it
fails instead. D88UNPACK_SCREENSHOT=PATH saves a picture of the page with
the damaged disk and its map open to PATH.
"""

import argparse
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zipfile

SKIP = 77
ARGS = None

# What the test starts, set up once for all the checks.
FIXTURES = None       # folder of the D88 files
DRIVERS = {}          # "en" / "ja": a WebDriver each
SERVER = None         # the static server of the page folder
SERVER_LOG = []       # (method, path, status) of every request it answered
TIMINGS = []          # lines printed at the end
SERVER_OPENED = False  # whether any check opened the page from the server
# Files of make_web_fixtures whose names are markup: the hostile disks, and
# no D88 file.
HOSTILE_FILE = "<img src=x onerror=window.__pwned=1>.d88"
HOSTILE_TEXT = "\"><img src=x onerror=window.__pwned=1>.d88"


def parse_args():
    parser = argparse.ArgumentParser(add_help=False)
    for name in ("tool", "page", "fixtures", "bench", "sample", "scratch"):
        parser.add_argument("--" + name, required=True)
    args, rest = parser.parse_known_args()
    for name in ("tool", "page", "fixtures", "bench", "sample", "scratch"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args, rest


def missing_prerequisite():
    """Why the test cannot run here, or None."""
    if not os.path.isfile(os.path.join(ARGS.page, "index.html")):
        return "the page is not built (%s/index.html is missing: cmake --build build --target web)" % ARGS.page
    for program in ("chromium", "chromedriver"):
        if shutil.which(program) is None:
            return "%s is missing (apt-get install chromium chromium-driver)" % program
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "Selenium is missing for %s (apt-get install python3-selenium)" % sys.executable
    return None


# ---- the native tool ----------------------------------------------------

@functools.lru_cache(maxsize=None)
def native_listing(name, one_folder=False):
    """The native --json --list --utf8 run over fixture NAME, run from the
    fixtures' folder with the name alone, as the page names the file."""
    command = [ARGS.tool, "--json", "--list", "--utf8", "--", name] + (["-d"] if one_folder else [])
    run = subprocess.run(command, cwd=FIXTURES, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    images, entries, summary = [], {}, None
    for line in run.stdout.decode("utf-8").splitlines():
        o = json.loads(line)
        if "summary" in o:
            summary = o["summary"]
        elif "entry" in o:
            entries.setdefault(o["image"], []).append(o)
        else:
            images.append(o)
    assert summary is not None, "no summary line from %s" % command
    assert summary["status"] == run.returncode
    return {"images": images, "entries": entries, "summary": summary}


@functools.lru_cache(maxsize=None)
def native_files(name, one_folder=False):
    """Path (with /) -> bytes of every file that a native --utf8 run writes."""
    out = os.path.join(ARGS.scratch, "native", name + ("-d" if one_folder else ""))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    command = [ARGS.tool, "--utf8", "--output", out, "--", name] + (["-d"] if one_folder else [])
    subprocess.run(command, cwd=FIXTURES, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    files = {}
    for folder, dirs, names in os.walk(out):
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, out).replace(os.sep, "/")] = f.read()
    return files


def native_seconds(name, rounds=3):
    """The best of a few whole runs of the native --list --json."""
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run([ARGS.tool, "--list", "--json", "--", name], cwd=FIXTURES,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def expected_map(name, image, one_folder=False):
    """Cluster -> state of image IMAGE's disk map as the native listing
    implies it: an entry owns first .. first + clusters - 1 (at most 820
    clusters, none when the last comes before the first); the state goes
    by directory, missing, shared, unread, owned, free."""
    entries = native_listing(name, one_folder)["entries"].get(image, [])
    owners, missing = {}, set()
    for e in entries:
        first, last = e["first_cluster"], e["last_cluster"]
        if last < first:
            continue
        for k in range(first, min(first + min(last - first + 1, 820), 820)):
            owners.setdefault(k, []).append(e)
        if "missing_clusters" not in e:
            raise AssertionError("the native tool gives no missing_clusters")
        if e["written"]:
            for low, high in e["missing_clusters"]:
                missing.update(range(low, high + 1))

    def state(k):
        if k < 5:
            return "directory"
        if k in missing:
            return "missing"
        here = owners.get(k, [])
        if len(here) > 1:
            return "shared"
        if here and not any(e["written"] for e in here):
            return "unread"
        return "owned" if here else "free"
    return state, missing


# ---- the browser --------------------------------------------------------

def net_log(language):
    return os.path.join(ARGS.scratch, "netlog-%s.json" % language)


def requests_of_web_content(path):
    """(initiator, URL) of every request over the network in Chromium's net
    log (complete once the browser has ended) that a page or a worker made:
    the browser's own (its services, and the test's navigations) have no
    origin as initiator."""
    with open(path) as f:
        log = json.load(f)
    types = {number: name for name, number in log["constants"]["logEventTypes"].items()}
    found = []
    for event in log["events"]:
        params = event.get("params") or {}
        if types.get(event["type"]) == "URL_REQUEST_START_JOB" and params.get("url"):
            if params.get("initiator", "not an origin") != "not an origin":
                found.append((params["initiator"], params["url"]))
    return found


def start_driver(language):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    profile = tempfile.mkdtemp(prefix="profile-", dir=ARGS.scratch)
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1200,900", "--lang=" + language,
                 # The browser's log of every request over the network, its
                 # workers' too, which the page's own record leaves out.
                 "--log-net-log=" + net_log(language)):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "intl.accept_languages": language,
        "download.prompt_for_download": False,
        "download.default_directory": os.path.join(ARGS.scratch, "downloads"),
    })
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_script_timeout(60)
    # Every request reaches the server: its log and the browser's then agree.
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    return driver


class Handler(http.server.SimpleHTTPRequestHandler):
    """The page's static server; it logs every request it answers."""

    def log_request(self, code="-", size="-"):
        SERVER_LOG.append((self.command, self.path, int(code) if str(code).isdigit() else code))

    def log_message(self, *args):
        pass


def start_server():
    global SERVER
    handler = functools.partial(Handler, directory=ARGS.page)
    SERVER = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=SERVER.serve_forever, daemon=True).start()


def page_url(origin):
    if origin == "file":
        return "file://" + urllib.parse.quote(ARGS.page) + "/index.html"
    return "http://127.0.0.1:%d/index.html" % SERVER.server_address[1]


# What the page shows, read in one script: the summary, the message, every
# image section with its entries.
READ_PAGE = r"""
const text = (root, selector) => { const n = root.querySelector(selector); return n ? n.textContent : null; };
const items = (root, selector) => Array.from(root.querySelectorAll(selector), n => n.textContent);
const out = { state: document.documentElement.dataset.state, summary: {}, message: null, images: [] };
for (const f of document.querySelectorAll('#summary [data-field]')) out.summary[f.dataset.field] = f.textContent;
const message = document.getElementById('message');
out.message = message && !message.hidden ? message.textContent : '';
for (const s of document.querySelectorAll('section.image')) {
  const image = { image: s.dataset.image, diskName: text(s, '.disk-name'),
    diskNameUndecoded: !!s.querySelector('.disk-name.undecoded'), folder: text(s, '.folder'),
    directory: text(s, '.directory'), problems: items(s, 'ul.image-problems > li'), entries: [] };
  for (const tr of s.querySelectorAll('table.entries > tbody > tr[data-entry]')) {
    const name = tr.querySelector('td.name');
    image.entries.push({ slot: tr.dataset.entry, name: name ? name.textContent : null,
      undecoded: !!(name && (name.classList.contains('undecoded') || name.querySelector('.undecoded'))),
      track: text(tr, 'td.track'), sector: text(tr, 'td.sector'), size: text(tr, 'td.size'),
      clustersRead: text(tr, 'td.clusters-read'), problems: items(tr, 'ul.problems > li'),
      save: !!tr.querySelector('button.save-file') });
  }
  out.images.push(image);
}
return out;
"""

# Notes every value that html's data-state takes, and when the file was
# chosen, so that a wait sees a run end however fast it is.
WATCH = r"""
window.__states = [];
window.__chosen = null;
const root = document.documentElement;
new MutationObserver(() => window.__states.push([root.dataset.state, performance.now()]))
  .observe(root, { attributes: true, attributeFilter: ['data-state'] });
document.getElementById('file-input').addEventListener('change', () => { window.__chosen = performance.now(); }, true);
"""


class Session:
    """One page opened in one browser, and what a check does with it."""

    def __init__(self, test, language, origin):
        self.test, self.driver, self.origin = test, DRIVERS[language], origin
        self.downloads = tempfile.mkdtemp(prefix="downloads-", dir=ARGS.scratch)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})

    def open_page(self):
        global SERVER_OPENED
        SERVER_OPENED = SERVER_OPENED or self.origin == "http"
        self.driver.get(page_url(self.origin))
        self.wait(lambda: self.js("return document.documentElement.dataset.state") == "idle", 30,
                  "the page does not get ready")
        self.js(WATCH)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, seconds, what):
        end = time.monotonic() + seconds
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                self.test.fail("timed out after %d s: %s" % (seconds, what))
            time.sleep(0.02)

    def mark(self):
        return self.js("return window.__states.length")

    def wait_run(self, mark, seconds=120, states=("done",)):
        """Waits for the run begun after MARK to end; returns its end state
        and the milliseconds from the file chosen to it."""
        def ended():
            seen = self.js("return window.__states.slice(arguments[0])", mark)
            for state, at in seen:
                if state in ("done", "error"):
                    return [state, at]
            return None
        state, at = self.wait(ended, seconds, "the page does not finish its run")
        self.test.assertIn(state, states, "the page's run ends in state " + state)
        chosen = self.js("return window.__chosen")
        return state, (at - chosen) if chosen is not None else None

    def choose(self, name, states=("done",)):
        mark = self.mark()
        self.driver.find_element("id", "file-input").send_keys(os.path.join(FIXTURES, name))
        return self.wait_run(mark, states=states)

    def set_one_folder(self, on):
        box = self.driver.find_element("id", "one-folder")
        if box.is_selected() != on:
            mark = self.mark()
            box.click()
            self.wait_run(mark)

    def read(self):
        return self.js(READ_PAGE)

    def open_map(self, image):
        """Opens image IMAGE's map and returns its cells: cluster -> state."""
        self.js("""const s = document.querySelector('section.image[data-image="' + arguments[0] + '"]');
                   for (const d of s.querySelectorAll('details')) if (!d.open) d.open = true;""", image)
        selector = '.disk-map[data-image="%d"] [data-cluster]' % image
        self.wait(lambda: self.js("return document.querySelectorAll(arguments[0]).length", selector), 10,
                  "image %d's map is not drawn" % image)
        cells = self.js("""return Array.from(document.querySelectorAll(arguments[0]),
                           c => [Number(c.dataset.cluster), c.dataset.state]);""", selector)
        return dict(cells)

    def download(self, name, seconds=60):
        path = os.path.join(self.downloads, name)

        def there():
            done = os.path.exists(path)
            pending = any(n.endswith(".crdownload") for n in os.listdir(self.downloads))
            return done and not pending
        self.wait(there, seconds, "no download " + name + " (downloads: %s)" % os.listdir(self.downloads))
        with open(path, "rb") as f:
            return f.read()

    def requests(self):
        """URLs that the browser's own record says were asked for."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls


# ---- the checks ---------------------------------------------------------

def number(text):
    return int(text.strip())


class PageChecks:
    """Every check, run once per origin (the subclasses below)."""
    origin = None
    language = "en"

    def setUp(self):
        self.page = Session(self, self.language, self.origin)
        self.page.requests()  # what earlier checks asked is theirs
        del SERVER_LOG[:]
        self.page.open_page()

    def tearDown(self):
        # Only the page's own files, and the URLs the page makes itself.
        urls = self.page.requests()
        asked = set()
        for url in urls:
            if url.startswith("blob:") or url.startswith("data:"):
                continue
            parsed = urllib.parse.urlsplit(url)
            root = "file" if parsed.scheme == "file" else "http://" + parsed.netloc
            expected_root = "file" if self.origin == "file" else "http://127.0.0.1:%d" % SERVER.server_address[1]
            self.assertEqual(root, expected_root, "a request away from the page: " + url)
            path = urllib.parse.unquote(parsed.path)
            if self.origin == "file":
                self.assertTrue(path.startswith(ARGS.page + "/"), "a file outside the page: " + url)
                path = path[len(ARGS.page):]
            self.assertTrue(os.path.isfile(ARGS.page + path), "no file of the page: " + url)
            asked.add(path)
        self.assertIn("/index.html", asked, "the browser's record lacks the page itself")
        if self.origin == "http":
            served = set()
            for method, path, status in SERVER_LOG:
                self.assertEqual((method, status), ("GET", 200), "the server was asked %s %s" % (method, path))
                served.add(urllib.parse.unquote(urllib.parse.urlsplit(path).path))
            self.assertEqual(served, asked, "the server's log and the browser's record differ")
        else:
            self.assertEqual(SERVER_LOG, [], "the server was asked from a file:// page")

    # The table and the summary, field by field, as the native run gives them.
    def assert_shows(self, name, one_folder=False):
        native = native_listing(name, one_folder)
        shown = self.page.read()
        summary = native["summary"]
        for field in ("images", "entries", "written", "problems", "status"):
            self.assertEqual(number(shown["summary"][field]), summary[field], "summary field " + field)
        self.assertEqual([int(i["image"]) for i in shown["images"]], [i["image"] for i in native["images"]])
        for image, section in zip(native["images"], shown["images"]):
            where = "%s image %d" % (name, image["image"])
            if image["disk_name"] is not None:
                self.assertEqual(section["diskName"], image["disk_name"], where)
                self.assertFalse(section["diskNameUndecoded"], where)
            else:
                self.assertTrue(section["diskNameUndecoded"], where)
                self.assertEqual(re.sub(r"\s", "", section["diskName"]).lower(), image["disk_name_bytes"], where)
            if image["folder"] is not None:
                self.assertEqual(section["folder"], image["folder"], where)
            else:
                self.assertNotRegex(section["folder"] or "", r"\d{3}", where)
            self.assertEqual(section["directory"], image["directory"], where)
            self.assertEqual(section["problems"], [p["message"] for p in image["problems"]], where)
            entries = native["entries"].get(image["image"], [])
            self.assertEqual([int(e["slot"]) for e in section["entries"]], [e["entry"] for e in entries], where)
            for entry, row in zip(entries, section["entries"]):
                at = "%s entry %d" % (where, entry["entry"])
                if entry["name"] is not None:
                    self.assertEqual(row["name"], entry["name"], at)
                    self.assertFalse(row["undecoded"], at)
                else:
                    self.assertTrue(row["undecoded"], at)
                    self.assertEqual(re.sub(r"\s", "", row["name"]).lower(), entry["name_bytes"], at)
                self.assertEqual(number(row["track"]), entry["track"], at)
                self.assertEqual(number(row["sector"]), entry["sector"], at)
                self.assertEqual(number(row["size"]), entry["size"], at)
                self.assertEqual(number(row["clustersRead"]), entry["clusters_read"], at)
                self.assertEqual(row["problems"], [p["message"] for p in entry["problems"]], at)
                self.assertTrue(row["save"], at)
        self.assertEqual(shown["message"].strip(), "", "a message beside the table")
        return shown

    def assert_zip(self, name, one_folder):
        self.page.set_one_folder(one_folder)
        self.page.driver.find_element("id", "save-zip").click()
        data = self.page.download(os.path.splitext(name)[0] + ".zip")
        path = os.path.join(self.page.downloads, "check.zip")
        with open(path, "wb") as f:
            f.write(data)
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            for info in infos:
                # Bit 11 in the central directory and in the local header.
                self.assertTrue(info.flag_bits & 0x800, "no UTF-8 flag on " + info.filename)
                local = data[info.header_offset:info.header_offset + 8]
                self.assertEqual(local[:4], b"PK\x03\x04", info.filename)
                self.assertTrue(int.from_bytes(local[6:8], "little") & 0x800,
                                "no UTF-8 flag in the local header of " + info.filename)
                self.assertFalse(info.filename.endswith("/"), "a folder entry " + info.filename)
            names = [i.filename for i in infos]
            self.assertEqual(len(names), len(set(names)), "a name twice in the ZIP")
            self.assertIsNone(z.testzip())
            got = {i.filename: z.read(i) for i in infos}
        want = native_files(name, one_folder)
        self.assertEqual(sorted(got), sorted(want))
        for n in want:
            self.assertEqual(got[n], want[n], n)

    def test_sample_table(self):
        state, millis = self.page.choose("sample.d88")
        self.assert_shows("sample.d88")
        TIMINGS.append("sample.d88 (%s): page %.0f ms from the file chosen to the table shown; "
                       "native --list --json %.1f ms" % (self.origin, millis, 1000 * native_seconds("sample.d88")))

    def test_one_folder_recomputes(self):
        # Ticked after the file is open, then before the next one is.
        for name in ("sample.d88", "damaged.d88"):
            self.page.set_one_folder(False)
            self.page.choose(name)
            self.assert_shows(name)
            self.page.set_one_folder(True)
            self.assert_shows(name, one_folder=True)
        self.page.choose("sample.d88")
        self.assert_shows("sample.d88", one_folder=True)
        self.page.set_one_folder(False)
        self.assert_shows("sample.d88")

    def test_damaged_disk_problems_and_map(self):
        self.page.choose("damaged.d88")
        self.assert_shows("damaged.d88")
        # Image 0 has tracks 0 to 9, image 1 every track.
        for image, cells in ((0, 50), (1, 820)):
            state, missing = expected_map("damaged.d88", image)
            shown = self.page.open_map(image)
            self.assertEqual(sorted(shown), list(range(cells)), "image %d's cells" % image)
            drawn_missing = {k for k, s in shown.items() if s == "missing"}
            self.assertEqual(drawn_missing, {k for k in missing if k < cells}, "image %d" % image)
            self.assertEqual(shown, {k: state(k) for k in range(cells)}, "image %d" % image)
        # The fixture's own shape: the refused names' clusters are unread,
        # the clusters gone of GAP and LONG missing, OK.TXT's shared with DUP.
        shown = self.page.open_map(0)
        self.assertEqual({k for k, s in shown.items() if s == "unread"}, {30, 31, 33, 40, 41})
        self.assertEqual({k for k, s in shown.items() if s == "missing"}, {6, 21, 23, 24})
        self.assertEqual({k for k, s in shown.items() if s == "shared"}, {8})

    def test_zip_holds_the_native_files(self):
        for name in ("sample.d88", "damaged.d88", "hostile.d88"):
            for one_folder in (False, True):
                with self.subTest(name=name, one_folder=one_folder):
                    self.page.open_page()
                    self.page.choose(name)
                    self.assert_zip(name, one_folder)
                    for n in os.listdir(self.page.downloads):
                        os.remove(os.path.join(self.page.downloads, n))

    def test_zip_refused_past_what_the_page_holds(self):
        # 614 KB whose files come to 2.56 GB: the table shows, the ZIP is
        # refused with a message and nothing is saved.
        self.page.choose("toobig.d88")
        native = native_listing("toobig.d88")
        self.assertGreater(sum(e["size"] for es in native["entries"].values() for e in es), 2 * 1024 ** 3)
        shown = self.page.read()
        for field in ("images", "entries", "written", "problems", "status"):
            self.assertEqual(number(shown["summary"][field]), native["summary"][field], field)
        self.page.driver.find_element("id", "save-zip").click()
        message = self.page.wait(lambda: self.page.js("return document.getElementById('message').textContent"), 30,
                                 "no message of the ZIP refused")
        self.assertNotIn(message, [p["message"] for p in native["summary"]["file_problems"]])
        time.sleep(1)
        self.assertEqual(os.listdir(self.page.downloads), [])
        self.assertEqual(self.page.js("return document.documentElement.dataset.state"), "done")

    def test_save_one_file(self):
        for name, image, slot, path in (("sample.d88", 0, 2, "000/TITLE.BIN"),
                                        ("hostile.d88", 1, 2, "001/ソ.BIN")):
            with self.subTest(name=name, path=path):
                self.page.choose(name)
                self.page.js("""document.querySelector('section.image[data-image="' + arguments[0] +
                                '"] tr[data-entry="' + arguments[1] + '"] button.save-file').click()""", image, slot)
                self.assertEqual(self.page.download(path.split("/")[-1]), native_files(name)[path])

    def test_hostile_names_are_text(self):
        for name in ("hostile.d88", HOSTILE_FILE):
            with self.subTest(name=name):
                self.page.open_page()
                self.assert_hostile_is_text(name)

    def assert_hostile_is_text(self, name):
        # p() is what the hostile disk name would call if it became markup.
        self.page.js("window.p = () => { window.__pwned = 1; };")
        self.page.choose(name)
        self.assert_shows(name)
        for image in range(3):
            self.page.open_map(image)
        # Point at every cell of a file, so that every name is shown.
        self.page.js("""for (const c of document.querySelectorAll('.disk-map [data-cluster]'))
                          c.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));""")
        time.sleep(0.3)
        self.assertIsNone(self.page.js("return window.__pwned"))
        self.assertEqual(self.page.js("return document.querySelectorAll('img').length"), 0)
        self.assertEqual(self.page.js("return document.querySelectorAll('[onload], [onerror], script:not([src])').length"), 0)
        shown = self.page.read()
        self.assertEqual(shown["images"][0]["diskName"], "<svg onload=p()>")
        self.assertEqual(shown["images"][0]["entries"][0]["name"], "<img src=x>")
        self.assertEqual(shown["images"][0]["entries"][3]["name"], "&lt;b&gt;")
        self.assertEqual(shown["images"][1]["entries"][0]["name"], "\x01\x1b[31mRED\x7f")

    def test_keyboard_alone(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        page = self.page
        active = lambda: page.js("""const a = document.activeElement;
            return a ? { id: a.id, tag: a.tagName, cluster: a.dataset ? a.dataset.cluster : undefined,
                         image: a.closest('.disk-map') ? a.closest('.disk-map').dataset.image : undefined,
                         closedSummary: a.tagName === 'SUMMARY' && !a.parentElement.open } : null;""")

        def tab_to(found, limit, what):
            for _ in range(limit):
                ActionChains(page.driver).send_keys(Keys.TAB).perform()
                now = active()
                if found(now):
                    return now
                if now and now["closedSummary"]:
                    ActionChains(page.driver).send_keys(Keys.ENTER).perform()
            self.fail("Tab does not reach " + what)

        page.js("document.activeElement.blur()")
        tab_to(lambda a: a and a["id"] == "file-input", 20, "#file-input")
        mark = page.mark()
        page.driver.switch_to.active_element.send_keys(os.path.join(FIXTURES, "damaged.d88"))
        page.wait_run(mark)
        start = tab_to(lambda a: a and a["cluster"] is not None and a["image"] == "0", 300, "image 0's map")
        cluster = int(start["cluster"])

        def press(key):
            ActionChains(page.driver).send_keys(key).perform()
            now = active()
            self.assertIsNotNone(now["cluster"], "the focus left the map")
            self.assertEqual(page.js("return document.querySelectorAll('.disk-map[data-image=\"0\"] [tabindex=\"0\"]').length"), 1)
            self.assertEqual(page.js("return document.querySelector('.disk-map[data-image=\"0\"] [tabindex=\"0\"]') === document.activeElement"), True)
            return int(now["cluster"])

        self.assertIn(press(Keys.HOME), (0, cluster - cluster % 5))
        cluster = press(Keys.HOME)
        self.assertEqual(cluster % 5, 0)
        self.assertEqual(press(Keys.ARROW_DOWN), cluster + 5)
        self.assertEqual(press(Keys.ARROW_RIGHT), cluster + 6)
        self.assertEqual(press(Keys.ARROW_RIGHT), cluster + 7)
        self.assertEqual(press(Keys.ARROW_LEFT), cluster + 6)
        self.assertEqual(press(Keys.ARROW_UP), cluster + 1)
        end = press(Keys.END)
        self.assertIn(end, (49, cluster + 4))
        # Cluster 8: track 1, sector 4, owned by OK.TXT and DUP; cluster 21:
        # track 4, sector 2, LONG's, not read whole.
        for target, words in ((8, ("1", "4", "OK.TXT", "DUP")), (21, ("4", "2", "LONG"))):
            now = press(Keys.HOME)
            while now // 5 < target // 5:
                now = press(Keys.ARROW_DOWN)
            while now < target:
                now = press(Keys.ARROW_RIGHT)
            self.assertEqual(now, target)
            info = page.js("return document.querySelector('section.image[data-image=\"0\"] .map-info, .map-info').textContent")
            for word in (str(target),) + words:
                self.assertRegex(info, r"(^|[^\w.])" + re.escape(word) + r"($|[^\w.])", "map-info: " + info)
        # Pointing names the cell too.
        cell = page.driver.find_element("css selector", '.disk-map[data-image="0"] [data-cluster="33"]')
        ActionChains(page.driver).move_to_element(cell).perform()
        info = page.wait(lambda: page.js("return document.querySelector('section.image[data-image=\"0\"] .map-info').textContent"), 5, "map-info")
        self.assertIn("33", info)
        self.assertIn("..", info)

    def test_no_table_gives_the_tools_message(self):
        self.page.js("window.p = () => { window.__pwned = 1; };")
        for name in ("notd88.d88", "empty.d88", HOSTILE_TEXT):
            with self.subTest(name=name):
                self.page.choose(name, states=("done", "error"))
                native = native_listing(name)
                shown = self.page.read()
                self.assertEqual(shown["images"], [])
                self.assertEqual(shown["message"], "\n".join(p["message"] for p in native["summary"]["file_problems"]))
                self.assertNotEqual(shown["message"], "")
                self.assertIsNone(self.page.js("return window.__pwned"))
                self.assertEqual(self.page.js("return document.querySelectorAll('img').length"), 0)

    def test_second_file_replaces_the_first(self):
        for first, second in (("damaged.d88", "sample.d88"), ("sample.d88", "hostile.d88"),
                              ("hostile.d88", "notd88.d88"), ("notd88.d88", "damaged.d88"),
                              ("damaged.d88", "empty.d88"), ("empty.d88", "sample.d88")):
            with self.subTest(first=first, second=second):
                # A browser tells of no change when the same file is chosen
                # again: each pair starts on a fresh page.
                self.page.open_page()
                self.page.choose(first, states=("done", "error"))
                if native_listing(first)["images"]:
                    self.page.open_map(0)
                self.page.choose(second, states=("done", "error"))
                native = native_listing(second)
                shown = self.page.read()
                self.assertEqual(len(shown["images"]), len(native["images"]))
                if native["images"]:
                    self.assert_shows(second)
                    self.assertEqual(self.page.js("return document.querySelectorAll('.disk-map').length"), 0,
                                     "a map of the first file remains")
                else:
                    self.assertEqual(shown["message"], native["summary"]["file_problems"][0]["message"])

    def test_large_files(self):
        for name in ("bench64.d88", "large.d88"):
            with self.subTest(name=name):
                page = self.page
                mark = page.mark()
                page.driver.find_element("id", "file-input").send_keys(os.path.join(FIXTURES, name))
                # While the core works, a script in the page gets its answer at once.
                waits, saw_progress = [], False
                give_up = time.monotonic() + 300
                while time.monotonic() < give_up:
                    start = time.perf_counter()
                    state, progress = page.js("""return [document.documentElement.dataset.state,
                        !!document.querySelector('progress#progress:not([hidden])')]""")
                    took = time.perf_counter() - start
                    if state != "working" and page.js("return window.__states.slice(arguments[0]).some(s => s[0] !== 'working')", mark):
                        break
                    if state == "working":
                        waits.append(took)
                        saw_progress = saw_progress or progress
                    time.sleep(0.01)
                state, millis = page.wait_run(mark, seconds=300)
                native = native_listing(name)
                shown = page.read()
                for field in ("images", "entries", "written", "problems", "status"):
                    self.assertEqual(number(shown["summary"][field]), native["summary"][field], field)
                self.assertEqual(sum(len(i["entries"]) for i in shown["images"]), native["summary"]["entries"])
                if name == "large.d88":
                    self.assertGreater(len(waits), 0, "the page was never seen working")
                if waits:
                    self.assertTrue(saw_progress, "no progress shown while working")
                    self.assertLess(max(waits), 0.2, "the page stopped answering while working")
                TIMINGS.append("%s (%s): page %.0f ms from the file chosen to the table shown; native --list --json "
                               "%.1f ms; while working, %d scripts answered in at most %.0f ms"
                               % (name, self.origin, millis, 1000 * native_seconds(name), len(waits),
                                  1000 * max(waits or [0])))


class FromFile(PageChecks, unittest.TestCase):
    origin = "file"


class FromServer(PageChecks, unittest.TestCase):
    origin = "http"


class Japanese:
    """The page's own words in Japanese; the tool's messages as it writes them."""
    language = "ja"

    def test_labels_japanese_messages_as_the_tool(self):
        self.assertEqual(self.page.js("return navigator.language"), "ja")
        self.page.choose("damaged.d88")
        self.assert_shows("damaged.d88")
        japanese = re.compile(r"[\u3040-\u30ff\u4e00-\u9fff]")
        for selector in ("#save-zip", "label[for=one-folder]", "button.save-file", "details summary"):
            label = self.page.js("const n = document.querySelector(arguments[0]); return n ? n.textContent : null;", selector)
            self.assertIsNotNone(label, selector)
            self.assertRegex(label, japanese, selector)
        self.page.open_map(0)
        cell = self.page.driver.find_element("css selector", '.disk-map[data-image="0"] [data-cluster="21"]')
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.page.driver).move_to_element(cell).perform()
        time.sleep(0.2)
        self.assertRegex(self.page.js("return document.querySelector('.map-info').textContent"), japanese)


class JapaneseFromFile(Japanese, PageChecks, unittest.TestCase):
    origin = "file"


class JapaneseFromServer(Japanese, PageChecks, unittest.TestCase):
    origin = "http"


def run_only(cls, *names):
    """Leaves cls only the checks NAMES of those it inherits."""
    for attr in dir(PageChecks):
        if attr.startswith("test_") and attr not in names:
            setattr(cls, attr, None)


# Only the Japanese check runs in the Japanese browser.
run_only(JapaneseFromFile)
run_only(JapaneseFromServer)


@unittest.skipUnless(os.environ.get("D88UNPACK_SCREENSHOT"), "D88UNPACK_SCREENSHOT names no file")
class Screenshot(PageChecks, unittest.TestCase):
    origin = "file"

    def test_screenshot(self):
        """The damaged disk with the map of its first image open and one
        cell not read whole pointed at: the page from its top to the end of
        that image."""
        import base64
        from selenium.webdriver.common.action_chains import ActionChains
        driver = self.page.driver
        self.page.choose("damaged.d88")
        self.page.open_map(0)
        cell = driver.find_element("css selector", '.disk-map[data-image="0"] [data-cluster="21"]')
        ActionChains(driver).move_to_element(cell).perform()
        bottom = self.page.js("""window.scrollTo(0, 0);
            const r = document.querySelector('section.image[data-image="0"]').getBoundingClientRect();
            return Math.ceil(r.bottom + window.scrollY + 16);""")
        width = self.page.js("return document.documentElement.scrollWidth")
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": bottom, "scale": 1}})
        path = os.path.abspath(os.environ["D88UNPACK_SCREENSHOT"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print("screenshot saved to " + path)


run_only(Screenshot)


def setUpModule():
    global FIXTURES
    shutil.rmtree(ARGS.scratch, ignore_errors=True)
    FIXTURES = os.path.join(ARGS.scratch, "fixtures")
    os.makedirs(FIXTURES)
    os.makedirs(os.path.join(ARGS.scratch, "downloads"))
    subprocess.run([ARGS.fixtures, FIXTURES, ARGS.sample], check=True)
    subprocess.run([ARGS.fixtures, "--large", os.path.join(FIXTURES, "large.d88")], check=True)
    subprocess.run([ARGS.bench, os.path.join(FIXTURES, "bench64.d88")], check=True)
    assert os.path.getsize(os.path.join(FIXTURES, "large.d88")) >= 100 * 1000 * 1000
    start_server()
    DRIVERS["en"] = start_driver("en-US")
    DRIVERS["ja"] = start_driver("ja")


def tearDownModule():
    for driver in DRIVERS.values():
        driver.quit()
    if SERVER is not None:
        SERVER.shutdown()
    for line in TIMINGS:
        print("timing: " + line)
    if SERVER is None or len(DRIVERS) < 2:
        return
    # Every request over the network that the pages and their workers made
    # in the whole run: only the page's own files, from the server.
    own = "http://127.0.0.1:%d/" % SERVER.server_address[1]
    away, seen = [], 0
    for language in ("en-US", "ja"):
        for initiator, url in requests_of_web_content(net_log(language)):
            seen += 1
            path = urllib.parse.unquote(urllib.parse.urlsplit(url).path)
            if not (url.startswith(own) and os.path.isfile(ARGS.page + path)):
                away.append("%s (asked by %s)" % (url, initiator))
    if away:
        raise AssertionError("requests away from the page: " + ", ".join(away))
    if seen == 0 and SERVER_OPENED:
        raise AssertionError("the net log holds not even the page's own files")
    # The two big files are made anew each run; the rest stays for a look.
    for name in ("large.d88", "bench64.d88"):
        try:
            os.remove(os.path.join(FIXTURES, name))
        except OSError:
            pass


def main():
    global ARGS
    ARGS, rest = parse_args()
    reason = missing_prerequisite()
    if reason is not None:
        required = os.environ.get("D88UNPACK_WEB_REQUIRED") == "1"
        print(("FAILED (D88UNPACK_WEB_REQUIRED=1): " if required else "skipped: ") + reason)
        return 1 if required else SKIP
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
