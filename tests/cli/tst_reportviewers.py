#!/usr/bin/env python3
"""tavrino-cli's page and spreadsheet reports opened by the programs people open them with.

A browser (Chromium, headless) opens the page from a file, builds it, draws it and prints it;
two spreadsheets (LibreOffice, headless, and Gnumeric's ssconvert) open the OpenDocument
report and the CSV. Each reading is checked against the text report of the same logs: the
marks of the chart, the cell types, the totals, and job names with accents and markup.

Usage: tst_reportviewers.py TAVRINO_CLI   (exit 77: a program it needs is missing)
"""

import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

CLI = os.path.abspath(sys.argv[1])
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def skip(reason):
    print("SKIP:", reason)
    sys.exit(77)


for program in ("chromium", "soffice", "ssconvert", "pdfinfo", "pdftotext", "convert",
                "dbus-run-session"):
    if shutil.which(program) is None:
        skip(program + " is missing (scripts/deps.sh test installs it)")

work = tempfile.mkdtemp(prefix="tavrino-viewers-")
os.chdir(work)
env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", LANG="C.UTF-8", HOME=work)


def run(*command, stdin=subprocess.DEVNULL, **kwargs):
    return subprocess.run(command, stdin=stdin, capture_output=True, env=env, timeout=120,
                          **kwargs)


# The logs: three jobs over one week, one with accents, one whose name is markup, one that
# would be a formula; a session across midnight.
def block(start, stop, paused, hours, minutes, total):
    return ("\r\nStart Time: %s\r\nStop Time:  %s\r\n                    Time paused: %s\r\n"
            "                    Time this session: %5d hours,    %02d minutes\r\n"
            "                    Total job time:    %5d hours, %5d minutes\r\n"
            % (start, stop, paused, hours, minutes, total // 60, total % 60))


JOBS = {
    "Café Müller": [("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM", "00:20:14", 3, 5),
                    ("March 6, 2024 -- 01:00:00 PM", "March 6, 2024 -- 02:30:00 PM", "00:00:00", 1, 30)],
    '<i>Harbor & "Co"': [("March 4, 2024 -- 01:05:40 PM", "March 4, 2024 -- 06:04:10 PM", "00:00:00", 4, 58),
                         ("March 5, 2024 -- 08:00:00 AM", "March 5, 2024 -- 10:00:00 AM", "00:10:00", 1, 50)],
    "=1+1": [("March 8, 2024 -- 11:30:00 PM", "March 9, 2024 -- 01:15:00 AM", "00:00:00", 1, 45)],
}
for name, sessions in JOBS.items():
    text = "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/%s.job\r\n\r\n" % name
    total = 0
    for start, stop, paused, hours, minutes in sessions:
        total += hours * 60 + minutes
        text += block(start, stop, paused, hours, minutes, total)
    with open(name + ".job", "w", encoding="utf-8") as log:
        log.write(text)
LOGS = sorted(name + ".job" for name in JOBS)


def report(*arguments):
    result = run(CLI, "report", *arguments, *LOGS)
    check(result.returncode == 0, "report %s: status %d, %s" % (arguments, result.returncode,
                                                                  result.stderr))
    return result.stdout


def minutes_of(text):  # "13:08" or "13:08:00"
    parts = text.strip().split(":")
    return int(parts[0]) * 60 + int(parts[1])


def text_report(by):
    """The rows (period, job, minutes) and the total minutes of the text report."""
    lines = report("--by", by).decode().splitlines()
    rows = []
    for line in lines[1:-1]:
        match = re.match(r"^(\S+)\s+(\d+)\s+(\d+:\d\d)  (.*)$", line)
        check(match is not None, "a text report row: " + line)
        if match:
            # The text report names a job by its file's name without ".job".
            name = os.path.basename(match[4])
            rows.append((match[1], name[:-4] if name.endswith(".job") else name,
                         minutes_of(match[3])))
    total = minutes_of(lines[-1].split()[-1] if by != "session" else lines[-1].split()[1])
    return rows, total


# --- The page, in the browser -----------------------------------------------------------

class Dom(html.parser.HTMLParser):
    """The marks of the chart with their titles, the elements met, the table's last row."""

    def __init__(self):
        super().__init__()
        self.marks = []
        self.tags = set()
        self.in_title = None
        self.in_foot = False
        self.foot = []

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        self.tags.add(tag)
        if tag == "rect" and "mark" in (attributes.get("class") or "").split():
            self.marks.append(dict(attributes, title=""))
        if tag == "title" and self.marks and self.lasttag == "title":
            self.in_title = self.marks[-1]
        if tag == "tfoot":
            self.in_foot = True

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = None
        if tag == "tfoot":
            self.in_foot = False

    def handle_data(self, data):
        if self.in_title is not None:
            self.in_title["title"] += data
        if self.in_foot and data.strip():
            self.foot.append(data.strip())


def chromium(*arguments):
    return run("dbus-run-session", "--", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
               "--user-data-dir=" + os.path.join(work, "chromium"), *arguments)


for by in ("day", "week", "month", "job", "session"):
    page_bytes = report("--by", by, "--format", "html")
    page = page_bytes.decode()
    path = os.path.join(work, by + ".html")
    with open(path, "wb") as out:
        out.write(page_bytes)
    # Self-contained: nothing to run and nothing fetched.
    for fetching in ("<script", " src=", "href=", "@import", "<link", "<iframe", "<object"):
        check(fetching not in page.lower(), "%s: the page holds %s" % (by, fetching))
    check(re.findall(r"url\((?!#)", page) == [], by + ": a url() that is not the page's own")
    check(set(re.findall(r"https?://[^\"' ]+", page)) <= {"http://www.w3.org/2000/svg"},
          by + ": an address in the page")

    built = chromium("--dump-dom", "file://" + path)
    dom = Dom()
    dom.feed(built.stdout.decode())
    rows, total = text_report("day" if by == "session" else by)
    # One mark a period and job, titled with the job's name as it is, markup and all.
    check(len(dom.marks) == len(rows), "%s: %d marks for %d rows" % (by, len(dom.marks), len(rows)))
    for (period, job, minutes), mark in zip(sorted(rows), sorted(
            dom.marks, key=lambda m: (m.get("data-period"), m.get("data-job")))):
        check(mark.get("data-job") == job, "%s: the mark of %s is %s" % (by, job, mark.get("data-job")))
        check(mark["title"].startswith(job + ", "), by + ": a mark's title: " + mark["title"])
        check(mark["title"].endswith(": %d:%02d" % divmod(minutes, 60)), by + ": " + mark["title"])
    check("i" not in dom.tags, by + ": a job's name became markup")
    fills = {}
    for mark in dom.marks:
        fills.setdefault(mark["data-job"], set()).add(mark["fill"])
    check(all(len(f) == 1 for f in fills.values()), by + ": a job in two colours: %s" % fills)
    check(len({next(iter(f)) for f in fills.values()}) == len(fills), by + ": two jobs share a colour")
    check("Total" in dom.foot and "%d:%02d" % divmod(total, 60) in dom.foot,
          "%s: the table's total %s against the text report's %d minutes" % (by, dom.foot, total))

# The screenshot shows the chart: the bars in the first three colours of the palette.
shot = os.path.join(work, "day.png")
chromium("--screenshot=" + shot, "--window-size=1000,1100", "file://" + os.path.join(work, "day.html"))


def colour_counts(png):
    histogram = run("convert", png, "-format", "%c", "histogram:info:-").stdout.decode()
    counts = {}
    for line in histogram.splitlines():
        match = re.match(r"\s*(\d+):.*#([0-9A-F]{6})", line)
        if match:
            counts[match[2]] = counts.get(match[2], 0) + int(match[1])
    return counts


counts = colour_counts(shot)
for colour in ("E69F00", "56B4E9", "009E73"):
    check(counts.get(colour, 0) > 2000, "the screenshot has %d pixels of #%s"
          % (counts.get(colour, 0), colour))
# In a narrow window the chart shrinks to fit, every bar still in sight.
narrow = os.path.join(work, "narrow.png")
chromium("--screenshot=" + narrow, "--window-size=380,900", "file://" + os.path.join(work, "day.html"))
counts = colour_counts(narrow)
for colour in ("E69F00", "56B4E9", "009E73"):
    check(counts.get(colour, 0) > 300, "the narrow screenshot has %d pixels of #%s"
          % (counts.get(colour, 0), colour))

# The week's page prints on one page, with the chart's labels and the table's total.
pdf = os.path.join(work, "day.pdf")
chromium("--print-to-pdf=" + pdf, "--no-pdf-header-footer", "file://" + os.path.join(work, "day.html"))
pages = re.search(r"Pages:\s+(\d+)", run("pdfinfo", pdf).stdout.decode())
check(pages is not None and pages[1] == "1", "the week printed on %s pages" % (pages and pages[1]))
printed = run("pdftotext", "-layout", pdf, "-").stdout.decode()
for wanted in ("March 4", "8:00", "Café Müller", '<i>Harbor & "Co"', "Total", "13:08"):
    check(wanted in printed, "the printout lacks " + wanted)

# A full week, six jobs on every day, still prints on one page.
week_folder = os.path.join(work, "week")
os.mkdir(week_folder)
for job in range(6):
    text = "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/w.job\r\n\r\n"
    total = 0
    for day in range(4, 11):
        total += 60 + job * 7
        text += block("March %d, 2024 -- 09:00:00 AM" % day,
                      "March %d, 2024 -- 10:%02d:00 AM" % (day, job * 7), "00:00:00", 1, job * 7,
                      total)
    with open(os.path.join(week_folder, "Customer project number %d.job" % job), "w") as log:
        log.write(text)
week_page = os.path.join(work, "week.html")
with open(week_page, "wb") as out:
    out.write(run(CLI, "report", "--format", "html", week_folder).stdout)
week_pdf = os.path.join(work, "week.pdf")
chromium("--print-to-pdf=" + week_pdf, "--no-pdf-header-footer", "file://" + week_page)
pages = re.search(r"Pages:\s+(\d+)", run("pdfinfo", week_pdf).stdout.decode())
check(pages is not None and pages[1] == "1", "a busy week printed on %s pages" % (pages and pages[1]))
printed = run("pdftotext", "-layout", week_pdf, "-").stdout.decode()
check("March 10" in printed and re.search(r"Total\s+42\s+54:15", printed) is not None,
      "the busy week's printout lacks its last day or its total")

# --- The spreadsheet ----------------------------------------------------------------------


def sheet_rows(ods_path):
    """Each row as (value type, text, formula, value) per cell."""
    with zipfile.ZipFile(ods_path) as package:
        root = ET.fromstring(package.read("content.xml"))
    rows = []
    for row in root.iter(TABLE + "table-row"):
        cells = []
        for cell in row:
            if cell.tag != TABLE + "table-cell":
                continue
            repeat = int(cell.get(TABLE + "number-columns-repeated", "1"))
            if repeat > 64:
                continue
            value = next((cell.get(OFFICE + key) for key in
                          ("date-value", "time-value", "value") if cell.get(OFFICE + key)), None)
            cells += [(cell.get(OFFICE + "value-type"), "".join(cell.itertext()),
                       cell.get(TABLE + "formula"), value)] * repeat
        if any(cell[0] for cell in cells):
            rows.append(cells)
    return rows


def iso_minutes(value):  # PT13H08M00S
    match = re.match(r"^PT(\d+)H(\d+)M(\d+)S$", value or "")
    check(match is not None, "a time value: %s" % value)
    return int(match[1]) * 60 + int(match[2]) if match else -1


TYPES = {"session": ["string", "date", "date", "date", "time", "time"],
         "day": ["string", "date", "string", "float", "time"],
         "week": ["string", "date", "string", "float", "time"],
         "job": ["string", "date", "string", "float", "time"]}
office_inputs = []
for by, types in TYPES.items():
    path = os.path.join(work, "report-%s.ods" % by)
    with open(path, "wb") as out:
        out.write(report("--by", by, "--format", "ods"))
    office_inputs.append(path)
    with zipfile.ZipFile(path) as package:
        first = package.infolist()[0]
        check(first.filename == "mimetype" and first.compress_type == zipfile.ZIP_STORED and
              first.extra == b"", by + ": mimetype is not the first entry, stored, bare")
        check(package.read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet",
              by + ": the mimetype")
        manifest = package.read("META-INF/manifest.xml").decode()
        check('full-path="content.xml"' in manifest and 'full-path="/"' in manifest,
              by + ": the manifest")
        check(package.testzip() is None, by + ": a damaged entry")
    rows = sheet_rows(path)
    text_rows, total = text_report("day" if by == "session" else by)
    session_count = sum(len(s) for s in JOBS.values())
    body = rows[1:-1]
    check(len(body) == (session_count if by == "session" else len(text_rows)),
          "%s: %d rows" % (by, len(body)))
    job_column = 0 if by == "session" else 2
    for row in body:
        check([cell[0] for cell in row] == types, "%s: cell types %s" % (by, [c[0] for c in row]))
        check(all(cell[2] is None for cell in row), by + ": a formula in a row: %s" % row)
    check(sorted({row[job_column][1] for row in body}) == sorted(JOBS), by + ": the job names")
    if by == "session":
        harbor = [row for row in body if row[0][1] == '<i>Harbor & "Co"'][0]
        check(harbor[2][3] == "2024-03-04T13:05:40", "a start in local time: %s" % harbor[2][3])
        midnight = [row for row in body if row[0][1] == "=1+1"][0]
        check(midnight[3][3] == "2024-03-09T01:15:00", "a stop after midnight: %s" % midnight[3][3])
    last = rows[-1]
    worked = last[-1]
    check(worked[2] is not None and worked[2].startswith("of:=SUBTOTAL(9;"),
          by + ": the total is no sum of what a filter shows: %s" % worked[2])
    check(iso_minutes(worked[3]) == total, "%s: the total %s, the text report's %d minutes"
          % (by, worked[3], total))

# A total whose stored value is wrong: Gnumeric computes the formula again, so the sums must
# come from the column itself.
stale = os.path.join(work, "stale.ods")
with zipfile.ZipFile(office_inputs[1]) as source, zipfile.ZipFile(stale, "w") as target:
    for info in source.infolist():
        data = source.read(info)
        if info.filename == "content.xml":
            data = re.sub(rb'(table:formula="[^"]*E[^"]*" office:value-type="time" '
                          rb'office:time-value=")[^"]*', rb"\1PT0H00M00S", data)
        target.writestr(info, data, compress_type=info.compress_type)

csv_inputs = []
for by in ("session", "week"):
    path = os.path.join(work, "report-%s.csv" % by)
    with open(path, "wb") as out:
        out.write(run(CLI, "report", "--by", by, "--format", "csv",
                      "Café Müller.job", '<i>Harbor & "Co".job').stdout)
    csv_inputs.append(path)

# LibreOffice: the spreadsheets as UTF-8 CSV (their values as it reads them), saved again as
# its own ODS (their cell types as it keeps them), and the CSVs read as UTF-8.
profile = "-env:UserInstallation=file://" + os.path.join(work, "lo-profile")
libre = os.path.join(work, "libre")
for arguments in (["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", *office_inputs],
                  ["--convert-to", "ods", "--outdir", os.path.join(libre, "resaved"), *office_inputs],
                  ["--infilter=CSV:44,34,76,1", "--convert-to", "ods", *csv_inputs]):
    if "--outdir" not in arguments:
        arguments = [*arguments, "--outdir", libre]
    converted = run("dbus-run-session", "--", "soffice", "--headless", profile, *arguments)
    check(converted.returncode == 0, "soffice: %s" % converted.stderr)

for by, types in TYPES.items():
    _, total = text_report("day" if by == "session" else by)
    with open(os.path.join(libre, "report-%s.csv" % by), encoding="utf-8") as table:
        lines = table.read().splitlines()
    check(any("Café Müller" in line for line in lines), by + ": LibreOffice lost the accents")
    check(lines[-1].startswith('"Total"') and lines[-1].endswith(",%d:%02d" % divmod(total, 60)),
          "%s: LibreOffice's total %s, the text report's %d minutes" % (by, lines[-1], total))
    resaved = sheet_rows(os.path.join(libre, "resaved", "report-%s.ods" % by))
    check([cell[0] for cell in resaved[1]][:len(types)] == types,
          "%s: LibreOffice keeps the types %s" % (by, [c[0] for c in resaved[1]]))
    check(resaved[-1][-1][2] is not None and "SUBTOTAL(9;" in resaved[-1][-1][2],
          by + ": LibreOffice keeps no total formula")
    with zipfile.ZipFile(os.path.join(libre, "resaved", "report-%s.ods" % by)) as package:
        kept = package.read("content.xml").decode()
    filtered = re.search(r'<table:database-range [^>]*target-range-address="([^"]*)"[^>]*>', kept)
    check(filtered is not None and 'display-filter-buttons="true"' in filtered[0] and
          filtered[1].endswith(".%s%d" % ("F" if by == "session" else "E", len(resaved) - 1)),
          "%s: LibreOffice keeps no filter over the rows above the total: %s"
          % (by, filtered and filtered[0]))

# Gnumeric: the same, computing the formulas itself.
for path in office_inputs + [stale]:
    by = os.path.basename(path)[7:-4] if path != stale else "day"
    _, total = text_report("day" if by == "session" else by)
    out = path[:-4] + ".gnumeric.csv"
    converted = run("ssconvert", path, out)
    check(converted.returncode == 0, "ssconvert %s: %s" % (path, converted.stderr))
    with open(out, encoding="utf-8") as table:
        lines = table.read().splitlines()
    check(any("Café Müller" in line for line in lines), path + ": Gnumeric lost the accents")
    check(lines[-1].startswith("Total") and minutes_of(lines[-1].split(",")[-1]) == total,
          "%s: Gnumeric's total %s, the text report's %d minutes" % (path, lines[-1], total))

# The CSVs: the added columns become dates, times and numbers in both; the names stay whole.
CSV_TYPES = {"session": {5: "date", 6: "time", 7: "time", 8: "float", 4: "float"},
             "week": {4: "date", 3: "float"}}
for by, wanted in CSV_TYPES.items():
    gnumeric = os.path.join(work, "report-%s.gnumeric.ods" % by)
    run("ssconvert", os.path.join(work, "report-%s.csv" % by), gnumeric)
    for reader, path in (("LibreOffice", os.path.join(libre, "report-%s.ods" % by)),
                         ("Gnumeric", gnumeric)):
        rows = sheet_rows(path)
        check(len(rows) == (5 if by == "session" else 3), "%s, %s CSV: %d rows" % (reader, by, len(rows)))
        for row in rows[1:]:
            for column, kind in wanted.items():
                check(row[column][0] == kind, "%s, %s CSV, column %d: %s" % (reader, by, column, row[column]))
        names = {row[0 if by == "session" else 1][1] for row in rows[1:]}
        check(names == {"Café Müller.job", '<i>Harbor & "Co".job'}, "%s: the names %s" % (reader, names))
        if by == "session":
            check(sum(float(row[4][3]) for row in rows[1:]) == 185 + 90 + 298 + 110,
                  reader + ": the worked minutes do not sum")

# The locale's month names in the page's dates, as a German user reads them.
with_locale = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                           "with-locale.sh")
for by, wanted in (("day", ["März 4, 2024", ">März 4<"]), ("month", ["März 2024"]),
                   ("week", ["März 4, 2024 – März 10, 2024"])):
    german = run("bash", with_locale, "de_DE.UTF-8", CLI, "report", "--by", by, "--format", "html",
                 *LOGS)
    if german.returncode == 77:
        print("SKIP: the German page, " + german.stdout.decode().strip())
        break
    page = german.stdout.decode()
    check('<html lang="de">' in page, by + ": the German page's language")
    for text in wanted:
        check(text in page, "%s: the German page lacks %s" % (by, text))

# A name that is no text: a control character XML does not allow, and a byte that is not
# UTF-8. The page and the sheet stay well-formed, the name shown with U+FFFD.
odd = os.path.join(os.fsencode(work), b"bell\x07 and \xff.job")
with open(odd, "wb") as log, open("Café Müller.job", "rb") as good:
    log.write(good.read())
for by in ("session", "day"):
    page = run(CLI, "report", "--by", by, "--format", "html", odd).stdout
    check(b"\x07" not in page and b"\xff" not in page, by + ": the odd name's bytes in the page")
    check("bell\ufffd and \ufffd" in page.decode("utf-8"), by + ": the odd name in the page")
    sheet = os.path.join(work, "odd.ods")
    with open(sheet, "wb") as out:
        out.write(run(CLI, "report", "--by", by, "--format", "ods", odd).stdout)
    try:
        names = {row[0 if by == "session" else 2][1] for row in sheet_rows(sheet)[1:-1]}
        check(names == {"bell\ufffd and \ufffd"}, by + ": the odd name in the sheet: %s" % names)
    except ET.ParseError as error:
        check(False, by + ": the sheet is not well-formed XML: %s" % error)

shutil.rmtree(work, ignore_errors=True)
if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all checks passed")
