#!/usr/bin/env bash
# The page compare --html makes, as a real browser reads it: headless
# Chromium's DOM of a page of the fixtures and a report whose label is
# markup. Its text holds every label, every doubt and every report left
# out; the markup stays text; and the page loads nothing: the DOM holds the
# file's own elements, none that fetches.
# Usage: html-browser.sh KOVEL FIXTURES   (exit 77, skipped, without Chromium)
set -euo pipefail
kovel=$1
fixtures=$2
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || { echo "html-browser: Chromium is not installed: skipped"; exit 77; }
fail() { echo "html-browser: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sed 's|"label": "node-b"|"label": "<b id=x>bold</b></script><script>document.title=1</script>"|' \
  "$fixtures/node-b.json" >"$tmp/markup.json"
status=0
"$kovel" compare --html "$tmp/page.html" "$fixtures"/*.json "$tmp/markup.json" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "compare ended with status $status (the fixtures hold a broken and an edited report: 1)"

# As this machine's closed network wants it: no background requests, a
# profile of its own.
dom=$(timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$tmp/profile" --dump-dom "file://$tmp/page.html" 2>"$tmp/chromium.log") ||
  fail "Chromium could not open the page: $(tail -n 3 "$tmp/chromium.log")"
[ -n "$dom" ] || fail "Chromium gave no DOM"

# The text as the browser reads it: the DOM without its tags, entities read.
text=$(sed -e 's/<[^>]*>//g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&#39;/'/g" \
  -e "s/&apos;/'/g" -e 's/&amp;/\&/g' <<<"$dom")
for want in node-a node-b "laptop | <Ann's>" edited twin-1 twin-2 twin-3 twin-4 \
  "<b id=x>bold</b></script><script>document.title=1</script>" \
  huge-pages-always unstable-runs "outlier for its CPU" "edited" "broken-median.json"; do
  grep -qF -- "$want" <<<"$text" || fail "the page's text lacks: $want"
done

# The markup label is text: no element of it, and the page's two scripts
# are its JSON and its sorting of the table.
grep -q '<b id="x">' <<<"$dom" && fail "the label became a <b> element"
[ "$(grep -o '<script' <<<"$dom" | wc -l)" = 2 ] || fail "the DOM holds more than the page's two scripts"
[ "$(grep -o '<script' "$tmp/page.html" | wc -l)" = 2 ] || fail "the page holds more than its two scripts"
[ "$(grep -o '<title>' <<<"$dom" | wc -l)" = 2 ] || fail "the page's title changed"  # the page's and the chart's

# Nothing fetched: the DOM holds as many of each element as the file, and
# no element or style names an address.
for element in tr details svg rect script img link iframe object; do
  [ "$(grep -o "<$element[ >]" <<<"$dom" | wc -l)" = "$(grep -o "<$element[ >]" "$tmp/page.html" | wc -l)" ] ||
    fail "the DOM's <$element> elements differ from the file's"
done
address='(src|href)[[:space:]]*=[[:space:]]*"?[[:space:]]*(https?:|//)|url\([[:space:]]*["'"'"']?[[:space:]]*(https?:|//)'
grep -qiE "$address" "$tmp/page.html" && fail "the page names an address to load"
grep -qiE "$address" <<<"$dom" && fail "the page's DOM names an address to load"
# On a laptop's screen, 1,280 pixels wide, the table's right edge is within
# the window: a copy of the page measures it where the browser laid it out.
sed 's|</body>|<script>var r=document.querySelector("table.reports").getBoundingClientRect();'\
'document.body.setAttribute("data-table-right",Math.ceil(r.right));'\
'document.body.setAttribute("data-viewport",document.documentElement.clientWidth);</script></body>|' \
  "$tmp/page.html" >"$tmp/measured.html"
measured=$(timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --window-size=1280,900 \
  --user-data-dir="$tmp/profile" --dump-dom "file://$tmp/measured.html" 2>>"$tmp/chromium.log") ||
  fail "Chromium could not open the measured page"
right=$(grep -o 'data-table-right="[0-9]*"' <<<"$measured" | grep -o '[0-9]*')
viewport=$(grep -o 'data-viewport="[0-9]*"' <<<"$measured" | grep -o '[0-9]*')
[ -n "$right" ] && [ -n "$viewport" ] || fail "the table could not be measured"
[ "$right" -le "$viewport" ] || fail "at 1280 pixels the table reaches $right, beyond the window's $viewport"

# Sorting, as a reader does it: the median's heading clicked once sorts the
# rows up, again down, by value; "vs baseline" sorts by what the words mean;
# a heading chosen from the keyboard (Enter) sorts too.
cat >"$tmp/sort.js" <<'SCRIPT'
var t = document.querySelector("table.reports"), h = t.tHead.rows[0].cells;
function column(name) { for (var i = 0; i < h.length; i++) if (h[i].textContent.indexOf(name) === 0) return i; return -1; }
function cells(c) { return Array.prototype.map.call(t.tBodies[0].rows, function (r) { return r.cells[c]; }); }
function numbers(c) { return cells(c).map(function (e) { return parseFloat(e.textContent.replace(/,/g, "")); }); }
function sorted(list, up) { for (var i = 1; i < list.length; i++) if (up ? list[i - 1] > list[i] : list[i - 1] < list[i]) return false; return true; }
var median = column("median ms"), versus = column("vs baseline"), runs = column("runs");
h[median].click();
var up = sorted(numbers(median), true) && h[median].getAttribute("aria-sort") === "ascending";
h[median].click();
var down = sorted(numbers(median), false) && h[median].getAttribute("aria-sort") === "descending";
h[versus].click();
var meaning = sorted(cells(versus).map(function (e) { return parseFloat(e.getAttribute("data-sort")); }), true) &&
  cells(versus)[0].textContent === "baseline";
h[runs].focus();
h[runs].dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true}));
var keyboard = document.activeElement === h[runs] && sorted(numbers(runs), true);
// The box above the table shows only the reports that need action, and all
// of them again; the headings stay in view.
var box = document.querySelector("label.filter input"), decision = column("decision");
var shown = function () { return Array.prototype.filter.call(t.tBodies[0].rows, function (r) { return !r.hidden; }); };
box.click();
var acting = shown().length > 0 && shown().length < t.tBodies[0].rows.length && shown().every(function (r) {
  var d = r.cells[decision].textContent; return d === "calibrate again" || d === "refused"; });
box.click();
var all = shown().length === t.tBodies[0].rows.length;
var sticky = getComputedStyle(h[0]).position === "sticky";
document.body.setAttribute("data-sorting", [up, down, meaning, keyboard, acting, all, sticky].join(","));
SCRIPT
python3 - "$tmp/page.html" "$tmp/sort.js" "$tmp/sorted.html" <<'PY'
import sys
page, script = open(sys.argv[1], encoding="utf-8").read(), open(sys.argv[2], encoding="utf-8").read()
open(sys.argv[3], "w", encoding="utf-8").write(page.replace("</body>", "<script>" + script + "</script></body>"))
PY
sorting=$(timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$tmp/profile" --dump-dom "file://$tmp/sorted.html" 2>>"$tmp/chromium.log" |
  grep -o 'data-sorting="[^"]*"') || fail "Chromium could not sort the page's table"
[ "$sorting" = 'data-sorting="true,true,true,true,true,true,true"' ] ||
  fail "sorting (median up, median down, vs baseline by meaning, from the keyboard), the filter to the reports that need action and back, the headings in view: $sorting"

echo "html-browser: the page opens in Chromium with every label, doubt and left-out report, loads nothing," \
  "its table fits 1280 pixels ($right of $viewport), sorts both ways by value, by meaning and from the keyboard," \
  "and shows only the reports that need action when asked"
