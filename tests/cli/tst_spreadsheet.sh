#!/usr/bin/env bash
# The CSV report opened by real spreadsheets (LibreOffice headless and Gnumeric's ssconvert):
# a job whose name begins as a formula does (=, +, -, @, a tab, a CR) comes out as a text cell
# that shows the name, never as a formula or a link; an ordinary name comes out unchanged.
#   tst_spreadsheet.sh TAVRINO_CLI
set -euo pipefail
cli=$1
for tool in soffice ssconvert python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/deps.sh test installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/jobs"
cd "$work/jobs"
export TZ=UTC LC_ALL=C.UTF-8

names=('=1+1' '=HYPERLINK("mailto:a@x.example","click")' '+SUM(1;2)' '-2+3' '@A1'
  $'\t=1+1' $'\r=1+1' 'plain name')
# Each as NAME.job and as a log named NAME alone (a log named on the command line may have
# any name), whose cell would be a formula that works.
files=("${names[@]/%/.job}" "${names[@]}")
minutes=10
for file in "${files[@]}"; do
  printf '               WORK LOG FOR PROJECT DEFINED BY FILE\r\n%s\r\n\r\n' "$PWD/$file" >"$file"
  "$cli" add --start "2024-03-06 09:00" --stop "2024-03-06 10:$minutes" -- "$file" >/dev/null
  minutes=$((minutes + 1))
done
# Relative paths, so that each job's cell begins with its name.
"$cli" report --by job --format csv -- "${files[@]}" >"$work/report.csv"

soffice --headless "-env:UserInstallation=file://$work/lo" --infilter=CSV:44,34,76,1 \
  --convert-to ods --outdir "$work/lo-out" "$work/report.csv" >"$work/soffice.log" 2>&1 ||
  { cat "$work/soffice.log"; exit 1; }
ssconvert "$work/report.csv" "$work/gnumeric.ods" >"$work/ssconvert.log" 2>&1 ||
  { cat "$work/ssconvert.log"; exit 1; }

python3 - "$work/lo-out/report.ods" "$work/gnumeric.ods" "${files[@]}" <<'EOF'
import sys, zipfile
import xml.etree.ElementTree as ET

TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
names = sys.argv[3:]
failures = 0

def cell_text(paragraph):
    # ODF writes a tab, a line break and runs of spaces as elements of their own.
    parts = [paragraph.text or ""]
    for child in paragraph:
        tag = child.tag.split("}")[1]
        parts.append({"tab": "\t", "line-break": "\n"}.get(tag, "")
                     + (" " * int(child.get(f"{{{TEXT}}}c", "1")) if tag == "s" else "")
                     + cell_text(child) * (tag not in ("tab", "line-break", "s")))
        parts.append(child.tail or "")
    return "".join(parts)

def rows(path):
    root = ET.fromstring(zipfile.ZipFile(path).read("content.xml"))
    for row in root.iter(f"{{{TABLE}}}table-row"):
        cells = []
        for cell in row.iter(f"{{{TABLE}}}table-cell"):
            if cell.get(f"{{{TABLE}}}number-columns-repeated") and not list(cell):
                continue
            text = "\n".join(cell_text(p) for p in cell.findall(f"{{{TEXT}}}p"))
            cells.append((cell.get(f"{{{OFFICE}}}value-type"), cell.get(f"{{{TABLE}}}formula"),
                          text))
        if cells:
            yield cells

for label, path in (("LibreOffice", sys.argv[1]), ("Gnumeric", sys.argv[2])):
    table = list(rows(path))
    by_job = {}
    for cells in table[1:]:
        if len(cells) >= 4:
            by_job[cells[1][2]] = cells
    for index, name in enumerate(names):
        shown = name.replace("\r", "\n") # a CR comes back as a line end
        # LibreOffice keeps the apostrophe in view, Gnumeric takes it as the text marker.
        found = by_job.get(shown) or by_job.get("'" + shown)
        ok = found is not None
        if ok:
            job, sessions = found[1], found[2]
            ok = (job[0] == "string" and job[1] is None and sessions[0] == "float"
                  and all(cell[1] is None for cell in found))
            if name.startswith("plain name"):
                ok = ok and job[2] == shown
        status = "PASS" if ok else "FAIL"
        print(f"{status}: {label}: {name!r} -> {found!r}")
        failures += not ok
    if len(table) != 1 + len(names):
        print(f"FAIL: {label}: {len(table)} rows, wanted {1 + len(names)}: {table!r}")
        failures += 1
sys.exit(1 if failures else 0)
EOF
