"""The batch workflow's own report: one self-contained HTML file.

Every picture is inlined as a data: URI (PNG thumbnails, SVG spectrum
plots, the CTF spectra with their fits, the montage, the t map and its
probability map), the styles are in
the page, and there are no scripts, fonts or links to anything outside, so
the file opens on a machine without network. It holds:

  - a table of every input: file, size, pixel mode, pixel size, the pixel
    statistics of zem-info, and the CTF fit when a ctf/<name>.* result
    exists beside the other outputs (defocus 1 and 2, angle and resolution
    from the table ctf/<name>.tsv of the workflow's ctf step);
  - every thumbnail and every spectrum plot, each with a caption;
  - with the ctf step, each micrograph's spectrum with the fitted CTF and
    its profile plot;
  - the aggregate results (montage; t map and probability map);
  - the inputs that failed, each with the one-line message of its log;
  - the commands of every rule, the settings, and the tools that ran (path,
    library version, SHA-256 of the program).

An input counts as failed when one of its per-file outputs is missing:
Snakemake deletes the outputs of a failed job. The workflow's report rule
runs this file as a script (everything succeeded); after a run with failed
jobs its error handler calls write() itself, so the failures are reported
too.

Pictures beyond inline_mb megabytes in total are linked by their path
relative to the report instead of inlined (thousands of large thumbnails
would make a page no browser opens).
"""

import base64
import datetime
import hashlib
import html
import json
import os
import platform
import shutil
import subprocess
import sys

PER_FILE_RULES = ("info", "spectrum", "thumbnail", "bilateral")
TOOLS = ("zem-info", "zem-spectrum", "zem-section", "zem-png", "zem-bilateral",
         "zem-montage", "zem-ttest")
CTF_TOOLS = ("zem-ctffind",)
# The per-file outputs of each step by which an input counts as processed.
EXPECTED = {
    "info": ["info/{}.json"],
    "spectrum": ["spectrum/{}.txt", "spectrum/{}.svg"],
    "thumbnail": ["thumbs/{}.mrc", "thumbs/{}.png"],
    "bilateral": ["filtered/{}.mrc"],
    "ctf": ["ctf/{}.tsv", "ctf/{}.png", "ctf/{}.svg"],
}

STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.6em; } h2 { margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.gallery { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; }
figure img { display: block; border: 1px solid #ccc; background: #fff; }
img.thumb { width: 192px; height: auto; image-rendering: pixelated; }
img.plot { width: 320px; height: auto; }
img.big { max-width: 100%; width: 512px; height: auto; image-rendering: pixelated; }
figcaption { font-size: 0.85em; max-width: 320px; margin-top: 0.3em; }
code, pre { font-family: monospace; font-size: 0.9em; }
pre { background: #f4f4f4; padding: 0.5em; white-space: pre-wrap; }
.failed { color: #a00; }
"""


def esc(text):
    return html.escape(str(text), quote=True)


def last_line(path):
    """The last non-empty line of a log, or None."""
    try:
        with open(path, errors="replace") as f:
            lines = [ln.strip() for ln in f if ln.strip()]
    except OSError:
        return None
    return lines[-1] if lines else None


def read_info(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read_ctf_table(path):
    """The table cell of a zem-ctffind table (a header line, then one line
    for the micrograph, tab-separated): defocus 1 / 2, angle, resolution.
    None when the file is missing or not such a table."""
    try:
        with open(path, errors="replace") as f:
            lines = [ln.rstrip("\n").split("\t") for ln in f if ln.strip()]
    except OSError:
        return None
    if len(lines) < 2 or len(lines[1]) != len(lines[0]):
        return None
    row = dict(zip(lines[0], lines[1]))

    def value(key, digits):
        try:
            return f"{float(row[key]):.{digits}f}"
        except (KeyError, ValueError):
            return "?"

    return (f"defocus 1 / 2: {value('defocus1', 0)} / {value('defocus2', 0)} \u00c5, "
            f"angle {value('angle', 1)}\u00b0, resolution {value('resolution', 1)} \u00c5")


def read_ctf(out_dir, name):
    """The CTF fit of one input as (file, [(key, value), ...]), or None.

    Looks for ctf/<name>.json (an object) or ctf/<name>.<anything> as
    key-and-value text lines (ctf/<name>.tsv, the ctf step's table, is read
    by read_ctf_table first)."""
    folder = os.path.join(out_dir, "ctf")
    if not os.path.isdir(folder):
        return None
    for entry in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(entry)
        if stem != name:
            continue
        path = os.path.join(folder, entry)
        pairs = []
        try:
            if ext == ".json":
                with open(path) as f:
                    record = json.load(f)
                if isinstance(record, dict):
                    pairs = [(k, v) for k, v in record.items() if not isinstance(v, (dict, list))]
            else:
                with open(path, errors="replace") as f:
                    for line in f:
                        words = line.split()
                        if len(words) >= 2 and not words[0].startswith("#"):
                            pairs.append((words[0], " ".join(words[1:])))
        except (OSError, ValueError):
            continue
        return path, pairs[:8]
    return None


class Pictures:
    """Inlines pictures as data: URIs up to a byte budget, then links them."""

    TYPES = {".png": "image/png", ".svg": "image/svg+xml"}

    def __init__(self, report_dir, budget_bytes):
        self.report_dir = report_dir
        self.budget = budget_bytes
        self.linked = 0

    def src(self, path):
        ext = os.path.splitext(path)[1].lower()
        size = os.path.getsize(path)
        if size <= self.budget and ext in self.TYPES:
            self.budget -= size
            with open(path, "rb") as f:
                data = base64.b64encode(f.read()).decode("ascii")
            return f"data:{self.TYPES[ext]};base64,{data}"
        self.linked += 1
        return os.path.relpath(path, self.report_dir)


def figure(pictures, path, css, caption):
    return (f'<figure><img class="{css}" src="{esc(pictures.src(path))}" '
            f'alt="{esc(os.path.basename(path))}"><figcaption>{caption}</figcaption></figure>')


def number(value):
    if isinstance(value, (int, float)):
        return f"{value:.6g}"
    return "" if value is None else esc(value)


def triple(values, joiner=" x "):
    if not isinstance(values, list):
        return ""
    return joiner.join(number(v) for v in values)


def tool_versions(tools=TOOLS):
    """Path, library version and SHA-256 (first 16 digits) of each tool."""
    rows = []
    for tool in tools:
        path = shutil.which(tool)
        if path is None:
            rows.append((tool, "not found on PATH", "", ""))
            continue
        path = os.path.realpath(path)
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        library = "linked in"
        try:
            linked = subprocess.run(["ldd", path], capture_output=True, text=True, timeout=30).stdout
            for line in linked.splitlines():
                words = line.split()
                if words and words[0].startswith("libzem.so") and "=>" in words:
                    target = words[words.index("=>") + 1]
                    real = os.path.basename(os.path.realpath(target))
                    version = real.split(".so.", 1)[1] if ".so." in real else real
                    library = f"libzem {version} ({target})"
        except (OSError, subprocess.SubprocessError):
            library = "unknown"
        rows.append((tool, path, library, digest.hexdigest()[:16]))
    return rows


def failures(out_dir, names, images, rules=PER_FILE_RULES):
    """[(name, file, rule, message)] for every input with a missing output."""
    found = []
    for name in names:
        for rule in rules:
            if all(os.path.exists(os.path.join(out_dir, p.format(name))) for p in EXPECTED[rule]):
                continue
            log = os.path.join(out_dir, "logs", rule, name + ".log")
            message = last_line(log)
            if message is None:
                message = "not run (a step it needs failed, or the run stopped first)"
            found.append((name, images.get(name, ""), rule, message))
    return found


def write(path, names, images, out_dir, groups=None, commands=None, settings=None,
          inline_mb=100.0, title="Zem batch workflow report", ctf=False, after_failure=False):
    """Writes the report to path (through a temporary name). ctf: the ctf
    step ran (its results are shown, and an input without them failed).
    after_failure: written by the error handler of a run in which jobs
    failed."""
    groups = groups or {}
    commands = commands or {}
    report_dir = os.path.dirname(os.path.abspath(path))
    pictures = Pictures(report_dir, int(inline_mb * 1024 * 1024))
    failed = failures(out_dir, names, images, PER_FILE_RULES + (("ctf",) if ctf else ()))
    failed_names = sorted({f[0] for f in failed})
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")
    parts = []
    add = parts.append
    add("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n")
    add(f"<title>{esc(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n")
    add(f"<h1>{esc(title)}</h1>\n")
    add(f"<p>{len(names)} input files, {len(names) - len(failed_names)} processed, "
        f"{len(failed_names)} failed. Written {esc(now)} in <code>{esc(os.getcwd())}</code>.</p>\n")
    if after_failure:
        add("<p class=\"failed\">Written after a run in which jobs failed (see Failed inputs): "
            "the aggregate results shown are those of the last run that made them.</p>\n")

    # The inputs.
    add("<h2 id=\"inputs\">Inputs</h2>\n<table>\n<tr><th>name</th><th>file</th><th>size (pixels)</th>"
        "<th>mode</th><th>pixel size</th><th>min</th><th>max</th><th>mean</th><th>CTF fit</th></tr>\n")
    for name in names:
        info = read_info(os.path.join(out_dir, "info", name + ".json")) or {}
        stats = info.get("statistics") or {}
        ctf_text = read_ctf_table(os.path.join(out_dir, "ctf", name + ".tsv"))
        other = read_ctf(out_dir, name) if ctf_text is None else None
        if ctf_text is not None:
            ctf_text = esc(ctf_text)
        elif other is not None:
            ctf_text = ", ".join(f"{esc(k)} {esc(v)}" for k, v in other[1]) or esc(other[0])
        else:
            ctf_text = ""
        css = ' class="failed"' if name in failed_names else ""
        add(f"<tr{css}><td>{esc(name)}</td><td>{esc(images.get(name, ''))}</td>"
            f"<td>{triple(info.get('size'))}</td><td class=\"num\">{number(info.get('mode'))}</td>"
            f"<td>{triple(info.get('length'), ', ')}</td>"
            f"<td class=\"num\">{number(stats.get('min'))}</td>"
            f"<td class=\"num\">{number(stats.get('max'))}</td>"
            f"<td class=\"num\">{number(stats.get('mean'))}</td><td>{ctf_text}</td></tr>\n")
    add("</table>\n")

    # Thumbnails and spectra.
    add("<h2 id=\"thumbnails\">Thumbnails</h2>\n<div class=\"gallery\">\n")
    for name in names:
        png = os.path.join(out_dir, "thumbs", name + ".png")
        if os.path.exists(png):
            info = read_info(os.path.join(out_dir, "info", name + ".json")) or {}
            size = info.get("size") or []
            middle = f", section {size[2] // 2} of {size[2]}" if len(size) == 3 and size[2] > 1 else ""
            add(figure(pictures, png, "thumb",
                       f"{esc(name)}: {triple(size)} pixels{esc(middle)}") + "\n")
    add("</div>\n<h2 id=\"spectra\">Power spectra</h2>\n<div class=\"gallery\">\n")
    for name in names:
        svg = os.path.join(out_dir, "spectrum", name + ".svg")
        if os.path.exists(svg):
            add(figure(pictures, svg, "plot",
                       f"{esc(name)}: radial power spectrum, mean magnitude per ring "
                       "against spatial frequency (log scale)") + "\n")
    add("</div>\n")
    if ctf:
        add("<h2 id=\"ctf\">CTF fits</h2>\n<div class=\"gallery\">\n")
        for name in names:
            png = os.path.join(out_dir, "ctf", name + ".png")
            svg = os.path.join(out_dir, "ctf", name + ".svg")
            if os.path.exists(png):
                add(figure(pictures, png, "plot",
                           f"{esc(name)}: averaged power spectrum (left half) and the fitted "
                           "CTF (right half), origin in the middle (zem-ctffind)") + "\n")
            if os.path.exists(svg):
                add(figure(pictures, svg, "plot",
                           f"{esc(name)}: rotational average of the spectrum, the fitted CTF "
                           "and their correlation per shell against spatial frequency") + "\n")
        add("</div>\n")

    # Aggregates.
    add("<h2 id=\"aggregate\">Aggregate results</h2>\n")
    aggregate = []
    montage = os.path.join(out_dir, "montage.png")
    if os.path.exists(montage):
        aggregate.append(figure(pictures, montage, "big",
                                "Montage of the thumbnails' sections, in name order, "
                                "row 0 at the bottom (zem-montage)"))
    if len(groups) == 2:
        a, b = list(groups)
        t_png = os.path.join(out_dir, "ttest", "t.png")
        p_png = os.path.join(out_dir, "ttest", "p.png")
        if os.path.exists(t_png):
            aggregate.append(figure(pictures, t_png, "big",
                                    f"Welch t map, group {esc(a)} ({esc(groups[a])}) against "
                                    f"group {esc(b)} ({esc(groups[b])}), pixel by pixel (zem-ttest)"))
        if os.path.exists(p_png):
            aggregate.append(figure(pictures, p_png, "big",
                                    f"Probability map: the confidence that the means differ, in "
                                    f"percent, signed as t (zem-ttest -p); white: {esc(a)} higher, "
                                    f"black: {esc(b)} higher, mid-grey: no difference"))
    if aggregate:
        add("<div class=\"gallery\">\n" + "\n".join(aggregate) + "\n</div>\n")
    else:
        add("<p>No aggregate results (montage off, no groups, or their steps failed).</p>\n")

    # Failures.
    add("<h2 id=\"failed\">Failed inputs</h2>\n")
    if failed:
        add("<table>\n<tr><th>name</th><th>file</th><th>step</th><th>message</th></tr>\n")
        for name, file, rule, message in failed:
            add(f"<tr class=\"failed\"><td>{esc(name)}</td><td>{esc(file)}</td><td>{esc(rule)}</td>"
                f"<td><code>{esc(message)}</code></td></tr>\n")
        add("</table>\n")
    else:
        add("<p>None.</p>\n")

    # Provenance.
    add("<h2 id=\"provenance\">Commands and tools</h2>\n<table>\n<tr><th>rule</th><th>command</th></tr>\n")
    for rule, command in commands.items():
        add(f"<tr><td>{esc(rule)}</td><td><code>{esc(' '.join(str(command).split()))}</code></td></tr>\n")
    add("</table>\n<table>\n<tr><th>tool</th><th>path</th><th>library</th><th>SHA-256 (start)</th></tr>\n")
    for row in tool_versions(TOOLS + (CTF_TOOLS if ctf else ())):
        add("<tr>" + "".join(f"<td>{esc(c)}</td>" for c in row) + "</tr>\n")
    add("</table>\n")
    try:
        import snakemake
        engine = f"Snakemake {snakemake.__version__}, "
    except (ImportError, AttributeError):
        engine = ""
    add(f"<p>{esc(engine)}Python {esc(platform.python_version())}, {esc(platform.platform())}.</p>\n")
    if settings is not None:
        add("<h3>Settings</h3>\n<pre>" + esc(json.dumps(settings, indent=2, sort_keys=True,
                                                          default=str)) + "</pre>\n")
    if pictures.linked:
        add(f"<p>{pictures.linked} pictures are linked by path rather than inlined "
            "(over the inline budget, report_inline_mb).</p>\n")
    add("</body>\n</html>\n")

    tmp = os.path.join(report_dir, "." + os.path.basename(path) + f".{os.getpid()}.tmp")
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write("".join(parts))
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    return len(names), failed_names


def _from_snakemake(sm):
    p = sm.params
    count, failed_names = write(sm.output[0], list(p.names), dict(p.images), p.out_dir,
                                groups=dict(p.groups), commands=dict(p.commands),
                                settings=dict(sm.config), inline_mb=p.inline_mb, ctf=p.ctf)
    with open(sm.log[0], "w") as log:
        log.write(f"report: {count} inputs, {len(failed_names)} failed\n")


if "snakemake" in globals():
    _from_snakemake(snakemake)  # noqa: F821 (set by Snakemake's script preamble)
