"""Opens an HTML page in headless Chromium and checks it as a reader sees it.

Usage: browserCheck.py PAGE SCREENSHOT.png [--min-images N] [--allow-files]

Starts Debian's chromium headless with a new empty profile and no network
services, drives it through its DevTools protocol (a small client over
python3-websocket), loads file://PAGE and fails (exit 1, one line) unless:
  - nothing was written to the console at error level and no script error
    or failed load happened;
  - no request left the page: nothing but data: URIs, or with --allow-files
    also files in the page's own folder (never http, https or other hosts);
  - every <img> decoded (complete, natural width above 0), at least N;
  - every <figure> has a non-empty <figcaption>.
A full-page screenshot is written to SCREENSHOT.png.

The demo page loads its pictures from files beside it (--allow-files); the
workflow report must have every picture inlined.
"""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import websocket

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--disable-extensions", "--mute-audio", "--hide-scrollbars",
    "--no-default-browser-check", "--remote-debugging-address=127.0.0.1",
    "--remote-debugging-port=0", "--window-size=1280,900",
]

PAGE_FACTS = """
(() => {
  const images = Array.from(document.images).map(i => ({
    src: i.currentSrc.slice(0, 80), complete: i.complete, width: i.naturalWidth,
    height: i.naturalHeight}));
  const figures = Array.from(document.querySelectorAll('figure')).map(f => {
    const c = f.querySelector('figcaption');
    return c ? c.textContent.trim().length : 0;
  });
  return JSON.stringify({title: document.title, images: images, figures: figures,
                         scripts: document.scripts.length,
                         height: document.documentElement.scrollHeight});
})()
"""


class DevTools:
    def __init__(self, url, timeout):
        self.ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self.timeout = timeout
        self.next_id = 0
        self.events = []

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        self.ws.settimeout(self.timeout)
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error'].get('message')}")
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_for(self, method, deadline):
        while time.time() < deadline:
            for e in self.events:
                if e["method"] == method:
                    return True
            self.ws.settimeout(max(0.1, deadline - time.time()))
            try:
                self.events.append(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                break
        return any(e["method"] == method for e in self.events)

    def drain(self, seconds):
        end = time.time() + seconds
        self.ws.settimeout(0.2)
        while time.time() < end:
            try:
                self.events.append(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                pass


def start_browser(profile, timeout):
    browser = shutil.which("chromium")
    if browser is None:
        raise RuntimeError("chromium not found (scripts/install-deps installs Debian's chromium)")
    process = subprocess.Popen([browser, *CHROMIUM_FLAGS, f"--user-data-dir={profile}", "about:blank"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(profile, "chromium.log"), "w"))
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) >= 2:
                return process, f"ws://127.0.0.1:{lines[0]}{lines[1]}"
        if process.poll() is not None:
            break
        time.sleep(0.1)
    process.kill()
    log = open(os.path.join(profile, "chromium.log")).read()[-500:]
    raise RuntimeError(f"chromium did not start: {log}")


def check(page, screenshot, min_images, allow_files, timeout=60):
    page = os.path.abspath(page)
    page_url = "file://" + page
    problems = []
    profile = tempfile.mkdtemp(prefix="zem-chromium.")
    process = None
    try:
        process, url = start_browser(profile, timeout)
        tools = DevTools(url, timeout)
        target = tools.call("Target.createTarget", url="about:blank")["targetId"]
        session = tools.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            tools.call(f"{domain}.enable", session)
        tools.call("Page.navigate", session, url=page_url)
        if not tools.wait_for("Page.loadEventFired", time.time() + timeout):
            problems.append("the page did not finish loading")
        tools.drain(0.5)
        facts = json.loads(tools.call("Runtime.evaluate", session, expression=PAGE_FACTS,
                                      returnByValue=True)["result"]["value"])
        width = 1280
        height = min(int(facts["height"]), 16000)
        tools.call("Emulation.setDeviceMetricsOverride", session, width=width, height=height,
                   deviceScaleFactor=1, mobile=False)
        shot = tools.call("Page.captureScreenshot", session, format="png")
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        tools.call("Browser.close")
    finally:
        if process is not None:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(profile, ignore_errors=True)

    page_dir = os.path.dirname(page)
    for e in tools.events:
        method, params = e["method"], e.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            problems.append("console error: " + " ".join(str(a.get("value", a.get("description", "")))
                                                         for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            problems.append("script error: " + params.get("exceptionDetails", {}).get("text", ""))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            entry = params["entry"]
            problems.append(f"console error: {entry.get('text', '')} {entry.get('url', '')}".strip())
        elif method == "Network.loadingFailed":
            problems.append(f"failed load: {params.get('errorText')}")
        elif method == "Network.requestWillBeSent":
            request_url = params.get("request", {}).get("url", "")
            if request_url.startswith("data:") or request_url == page_url:
                continue
            if allow_files and request_url.startswith("file://" + page_dir + "/"):
                continue
            problems.append(f"request outside the page: {request_url[:100]}")
    if facts["scripts"]:
        problems.append(f"{facts['scripts']} scripts in the page")
    broken = [i["src"] for i in facts["images"] if not (i["complete"] and i["width"] > 0)]
    if broken:
        problems.append(f"{len(broken)} pictures did not decode, e.g. {broken[0]}")
    if len(facts["images"]) < min_images:
        problems.append(f"{len(facts['images'])} pictures, expected at least {min_images}")
    if any(n == 0 for n in facts["figures"]):
        problems.append(f"{facts['figures'].count(0)} figures without a caption")
    return problems, facts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("screenshot")
    parser.add_argument("--min-images", type=int, default=1)
    parser.add_argument("--allow-files", action="store_true")
    args = parser.parse_args()
    try:
        problems, facts = check(args.page, args.screenshot, args.min_images, args.allow_files)
    except (RuntimeError, OSError, websocket.WebSocketException) as e:
        print(f"browser check: {args.page}: {e}")
        return 1
    if problems:
        print(f"browser check: {args.page}: " + " | ".join(problems[:5]))
        return 1
    print(f"browser check: {args.page}: {len(facts['images'])} pictures decoded, "
          f"{len(facts['figures'])} figures captioned, no console error; screenshot {args.screenshot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
