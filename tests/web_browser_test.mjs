// The browser build in Debian's Chromium, driven by playwright-core: keys
// typed with the browser's own keyboard, and after each one xterm.js's
// buffer, cell by cell (character, foreground, background), against the
// program's own screen model for the same key events (web_expected_screens,
// the whole program built natively). Also every fresh load's first frame (its time reported), the
// requests the page makes, focus, and the closing screen that stays.
//
// Run by scripts/web.sh: node --test tests/web_browser_test.mjs, with
//   TARVOSIAN_SITE             the site folder (build-web/site)
//   TARVOSIAN_ILLEGAL_CALL_SITE the same page with a program that makes an
//                              illegal call (build-web/illegal-call-site)
//   TARVOSIAN_EXPECTED_SCREENS the native web_expected_screens tool
//   TARVOSIAN_WEB_PACKAGES     web/, where npm ci put playwright-core
//   CHROMIUM                   (optional) the browser; else chromium on PATH
//   TARVOSIAN_NO_TIMING        (optional) 1 leaves the first frame's time out,
//                              where builds beside it would measure the machine

import { test as nodeTest, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { spawnSync } from "node:child_process";
import { accessSync, constants, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

// A test that waits for what never comes (a page that shows nothing, a
// service worker never registered) fails in a minute instead of holding
// the suite, and the faults' runs with it, for ever.
const TestTimeoutMs = 60_000;
function test(name, body) {
    return nodeTest(name, { timeout: TestTimeoutMs }, body);
}

const site = process.env.TARVOSIAN_SITE;
const illegalCallSite = process.env.TARVOSIAN_ILLEGAL_CALL_SITE;
const expectedScreensTool = process.env.TARVOSIAN_EXPECTED_SCREENS;
const packages = process.env.TARVOSIAN_WEB_PACKAGES;
assert.ok(site && illegalCallSite && expectedScreensTool && packages,
    "TARVOSIAN_SITE, TARVOSIAN_ILLEGAL_CALL_SITE, TARVOSIAN_EXPECTED_SCREENS and TARVOSIAN_WEB_PACKAGES must be set");

const Rows = 25;
const Columns = 80;
// xterm.js numbers colours in the ANSI order; the program in the PC order,
// which swaps red and blue, and cyan and brown.
const pcOfAnsi = [0, 4, 2, 6, 1, 5, 3, 7];

function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser"]) {
            const candidate = path.join(dir, name);
            try {
                accessSync(candidate, constants.X_OK);
                return candidate;
            } catch {
                // not here
            }
        }
    }
    return null;
}

// The site at /site/ on 127.0.0.1, and the illegal call's beside it; every
// request is written down, and anything outside the two is refused.
const folders = { "/site/": site, "/illegal-call-site/": illegalCallSite };
const requests = [];
const contentTypes = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
    ".css": "text/css", ".svg": "image/svg+xml", ".txt": "text/plain; charset=utf-8",
    ".webmanifest": "application/manifest+json",
};
const server = createServer((request, response) => {
    requests.push(request.url);
    const prefix = Object.keys(folders).find((prefix) => request.url.startsWith(prefix));
    // The folder itself is its index.html, as with any static server.
    const name = prefix === undefined ? "" : request.url.slice(prefix.length).split("?")[0] || "index.html";
    if (name === "" || name.includes("/") || name.includes("..")) {
        response.writeHead(404).end();
        return;
    }
    try {
        const body = readFileSync(path.join(folders[prefix], name));
        response.writeHead(200, { "Content-Type": contentTypes[path.extname(name)] || "application/octet-stream" });
        response.end(body);
    } catch {
        response.writeHead(404).end();
    }
});

let browser = null;
let skipReason = null;
let base = null;

before(async () => {
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}/site/`;
    const chromiumPath = findChromium();
    if (chromiumPath === null) {
        skipReason = "no chromium on PATH (nor CHROMIUM set)";
        return;
    }
    const { chromium } = createRequire(path.join(packages, "package.json"))("playwright-core");
    // Without the background-networking flags Chromium tries hosts outside
    // this machine at every start. Root needs --no-sandbox, and only root.
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    try {
        browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
    } catch (error) {
        skipReason = `chromium (${chromiumPath}) does not start: ${error.message.split("\n")[0]}`;
    }
});

after(async () => {
    if (browser !== null) await browser.close();
    server.close();
});

// A fresh page (no cache) with the program at its first wait for a key,
// and a listener of the test's own beside the page's, which writes down
// every key event the terminal hands over.
async function openProgram(url = base + "index.html", contextOptions = {}) {
    const context = await browser.newContext(contextOptions);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(url);
    await listenToKeyEvents(page);
    return { page, context, errors };
}

// Once the program of the page's current run waits for its first key: the
// key events seen from then on (one listener for the page's life).
async function listenToKeyEvents(page) {
    await page.waitForFunction(() => window.tarvosian?.waits === 1 && window.tarvosian.writesPending === 0);
    await page.evaluate(() => {
        window.keyEventsSeen = [];
        if (window.keyEventsListened) return;
        window.keyEventsListened = true;
        window.tarvosian.term.onData((data) => window.keyEventsSeen.push(data));
    });
}

// Waits until the terminal has handed over `count` key events in all, and
// the program has taken them all and waits again (or has ended), with every
// frame in the terminal's buffer.
async function settle(page, count, what) {
    try {
        await page.waitForFunction((count) => window.keyEventsSeen.length >= count, count, { timeout: 5000 });
    } catch {
        assert.fail(`${what}: the terminal handed over no key event for it`);
    }
    await page.waitForFunction(() => {
        const p = window.tarvosian;
        const taken = p.keyEventsTaken === window.keyEventsSeen.length;
        return p.writesPending === 0 && (p.ended || (taken && p.waits === p.keyEventsTaken + 1));
    });
}

async function readScreen(page) {
    return page.evaluate(([rows, columns]) => {
        const buffer = window.tarvosian.term.buffer.active;
        const cells = [];
        for (let y = 0; y < rows; y++) {
            const line = buffer.getLine(y);
            for (let x = 0; x < columns; x++) {
                const cell = line.getCell(x);
                const chars = cell.getChars();
                const colour = (isDefault, isPalette, value, byDefault) =>
                    isDefault ? byDefault : isPalette ? value : -1;  // -1: a colour outside the palette
                cells.push([chars === "" ? 32 : chars.codePointAt(0),
                    colour(cell.isFgDefault(), cell.isFgPalette(), cell.getFgColor(), 7),
                    colour(cell.isBgDefault(), cell.isBgPalette(), cell.getBgColor(), 0)]);
            }
        }
        return { cells, cursor: [buffer.cursorY + 1, buffer.cursorX + 1] };
    }, [Rows, Columns]);
}

// The terminal's colour numbers in the program's own: the theme's default
// colours are the palette's 7 and 0.
function inPcColours(cells) {
    const pc = (ansi) => (ansi < 0 || ansi > 15 ? -1 : pcOfAnsi[ansi & 7] + (ansi & 8));
    return cells.map(([code, fg, bg]) => [code, pc(fg), pc(bg)]);
}

function rowText(cells, row) {
    return String.fromCodePoint(...cells.slice((row - 1) * Columns, row * Columns).map((cell) => cell[0]));
}

// Cell-by-cell differences; a blank shows only its background.
function differences(shown, wanted) {
    const found = [];
    for (let i = 0; i < Rows * Columns; i++) {
        const [sc, sf, sb] = shown[i];
        const [wc, wf, wb] = wanted[i];
        const same = sc === wc && sb === wb && (sc === 32 || sf === wf);
        if (!same) {
            found.push(`row ${Math.floor(i / Columns) + 1} column ${(i % Columns) + 1}: shows ` +
                `${JSON.stringify(String.fromCodePoint(sc))} ${sf} on ${sb}, the model has ` +
                `${JSON.stringify(String.fromCodePoint(wc))} ${wf} on ${wb}`);
        }
    }
    return found;
}

function expectedScreens(events) {
    const input = events.map((event) => Buffer.from(event, "utf8").toString("hex")).join("\n") + "\n";
    const run = spawnSync(expectedScreensTool, { input, maxBuffer: 1 << 30 });
    assert.equal(run.status, 0, `web_expected_screens failed: ${run.stderr}`);
    return JSON.parse(run.stdout.toString());
}

// Every roll key in both cases, "-" and "+", and the keys that give no
// character or a control character, typed one at a time; then Escape and
// "e" typed fast and slow, Alt+e, a paste and "/". `ignored` keys must leave
// the screen as it was; `resultLine` is what row 8 must then begin with
// (after its blanks).
const rollKeys = [..."12345678qwertyuiasdfghjkzxcvbnm,"];
const specialKeys = [
    "Enter", "Backspace", "Tab", "Shift+Tab", "Escape", "Control+A", "Control+C", "Control+E", "Control+Q",
    "Control+S", "Control+Z", "F1", "F2", "F3", "F4", "F6", "F7", "F8", "F9", "F10", "Shift+F1", "Control+F2",
    "Alt+F3", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown", "Insert",
    "Delete", "Control+ArrowLeft", "Control+ArrowRight", "Control+Home", "Control+End", "Control+PageUp",
    "Control+PageDown", "Control+ArrowUp", "Control+ArrowDown", "Alt+e", "Alt+5", "Alt+Comma", "Alt+Enter",
    "Alt+Backspace", "Space",
];

test("every screen in the browser is the model's, cell by cell, and the closing screen stays", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context, errors } = await openProgram();
    const snapshots = [];  // what the terminal showed, with the key events handed over by then
    let count = 0;
    const take = async (what) => {
        snapshots.push({ what, events: count, ...(await readScreen(page)) });
        return inPcColours(snapshots.at(-1).cells);
    };
    const type = async (what, action, events = 1) => {
        await action();
        count += events;
        await settle(page, count, what);
        return take(what);
    };
    const press = (key) => type(key, () => page.keyboard.press(key));

    let screen = await take("the first frame");
    for (const key of rollKeys) await press(key);
    for (const key of rollKeys.filter((key) => key >= "a" && key <= "z")) {
        await type(`Shift+${key}`, () => page.keyboard.press(`Shift+Key${key.toUpperCase()}`));
    }
    for (const key of ["+", "+", "-", "-", "-"]) await press(key);

    // Ignored keys change nothing on the screen, after a roll of 1d3.
    await press("1");
    for (const key of specialKeys) {
        const before = inPcColours(snapshots.at(-1).cells);
        screen = await press(key);
        assert.deepEqual(differences(screen, before), [], `${key} changed the screen`);
    }
    assert.match(rowText(screen, 8), /ROLL 1d3:/, "the roll of 1d3 stays on the result line");

    // Escape and "e" typed faster than any person types: two key events,
    // two keys, and "e" rolls 2d6.
    screen = await type("Escape then e, fast", async () => {
        await page.keyboard.press("Escape");
        await page.keyboard.press("e");
    }, 2);
    assert.match(rowText(screen, 8), /ROLL 2d6:/, "e after a fast Escape rolls");
    await press("1");
    await press("Escape");
    screen = await press("e");
    assert.match(rowText(screen, 8), /ROLL 2d6:/, "e after a slow Escape rolls");
    await press("1");
    screen = await press("Alt+KeyE");
    assert.match(rowText(screen, 8), /ROLL 1d3:/, "Alt+e rolls nothing");
    // Escape, "[" and "A" typed one by one: "A" is a key of its own and rolls 3d3.
    await press("Escape");
    await press("BracketLeft");
    screen = await press("Shift+KeyA");
    assert.match(rowText(screen, 8), /ROLL 3d3:/, "A after Escape and [ rolls");

    // A paste is keys, as in a terminal: one key event with all of them.
    assert.match(rowText(screen, 4), /Modifier:\s+-1 /, "+ + - - - left the modifier at -1");
    screen = await type("a paste of e+e", () => page.evaluate(() => {
        const data = new DataTransfer();
        data.setData("text/plain", "e+e");
        document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }));
    assert.match(rowText(screen, 4), /Modifier:\s+0 /, "the pasted + raised the modifier");

    const closing = await press("Slash");
    assert.equal(await page.evaluate(() => window.tarvosian.ended), true, "/ ends the program");
    // Keys after the end: the terminal hands them over, nothing takes them.
    for (const key of ["e", "1", "Enter"]) {
        const after = await press(key);
        assert.deepEqual(differences(after, closing), [], `${key} after / changed the closing screen`);
    }
    assert.equal(await page.evaluate(() => window.tarvosian.keyEventsTaken), count - 3, "a key was taken after /");

    // Every key event as the terminal handed it over, through the model.
    const events = await page.evaluate(() => window.keyEventsSeen);
    assert.equal(events.length, count);
    for (const [i, key] of rollKeys.entries()) assert.equal(events[i], key, `${key} reached the program as typed`);
    const shifted = rollKeys.filter((key) => key >= "a" && key <= "z");
    for (const [i, key] of shifted.entries()) {
        assert.equal(events[rollKeys.length + i], key.toUpperCase(), `Shift+${key} reached the program as typed`);
    }
    const wanted = expectedScreens(events);
    for (const snapshot of snapshots) {
        const model = wanted[snapshot.events];
        const found = differences(inPcColours(snapshot.cells), model.cells);
        assert.deepEqual(found.slice(0, 5), [], `after ${snapshot.what} (${found.length} cells differ)`);
    }
    const last = wanted.at(-1);
    assert.equal(last.ended, true);
    assert.deepEqual(snapshots.at(-1).cursor, last.cursor, "the cursor is handed back where the model has it");
    assert.deepEqual(errors, []);
    t.diagnostic(`${snapshots.length} screens compared after ${count} key events`);
    await context.close();
});

// The time is reported, not judged: on a busy machine it measures the
// machine as much as the page (scripts/bench.sh is where speed is compared).
test("every fresh load draws the first frame, whose time from navigation is reported", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    if (process.env.TARVOSIAN_NO_TIMING === "1") {
        t.skip("TARVOSIAN_NO_TIMING=1: the five loads are left out while other builds run beside it");
        return;
    }
    const times = [];
    for (let i = 0; i < 5; i++) {
        const { page, context } = await openProgram();
        await page.waitForFunction(() => window.tarvosian.firstFrameAt !== null);
        times.push(await page.evaluate(() => window.tarvosian.firstFrameAt));
        // The title drawn, in a minute at most (the test's own timeout).
        await page.waitForFunction(() => {
            const buffer = window.tarvosian.term.buffer.active;
            for (let y = 0; y < buffer.length; y++) {
                if (buffer.getLine(y)?.translateToString().includes("TARVOSIAN")) return true;
            }
            return false;
        });
        await context.close();
    }
    for (const ms of times) assert.ok(Number.isFinite(ms) && ms > 0, `a first frame at ${ms} ms`);
    const sorted = [...times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    t.diagnostic(`navigation to first frame: ${times.map((ms) => ms.toFixed(0)).join(", ")} ms; median ${median.toFixed(0)} ms`);
});

test("the page asks for nothing outside its own folder, and all of it is there", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    requests.length = 0;
    const { page, context } = await openProgram();
    const asked = [];
    const failed = [];
    page.on("request", (request) => asked.push(request.url()));
    page.on("response", (response) => {
        if (response.status() !== 200) failed.push(`${response.url()}: ${response.status()}`);
    });
    await page.reload();
    await page.waitForFunction(() => window.tarvosian?.waits === 1 && window.tarvosian.writesPending === 0);
    await page.evaluate(() => window.tarvosian.term.onData(() => {}));
    await page.keyboard.press("e");
    await page.waitForFunction(() => window.tarvosian.waits === 2 && window.tarvosian.writesPending === 0);
    assert.ok(asked.length >= 5, `only ${asked.length} requests seen`);
    assert.deepEqual(asked.filter((url) => !url.startsWith(base)), []);
    assert.deepEqual(requests.filter((url) => !url.startsWith("/site/")), []);
    assert.deepEqual(failed, []);
    await context.close();
});

test("the terminal has the focus at load and again after a click anywhere", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context } = await openProgram();
    const terminalHasFocus = () => page.evaluate(() =>
        window.tarvosian.term.element.contains(document.activeElement));
    assert.equal(await terminalHasFocus(), true, "at load");
    await page.evaluate(() => document.activeElement.blur());
    assert.equal(await terminalHasFocus(), false);
    await page.click("h1");
    assert.equal(await terminalHasFocus(), true, "after a click on the title");
    await page.keyboard.press("e");
    await settle(page, 1, "e after the click");
    assert.match(rowText((await readScreen(page)).cells, 8), /ROLL 2d6:\s+9/);
    await context.close();
});

test("an illegal call shows its message in the terminal and takes no key after it", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context } = await openProgram(new URL("../illegal-call-site/index.html", base).href);
    let screen = inPcColours((await readScreen(page)).cells);
    assert.match(rowText(screen, 3), /^ {4}before the illegal call {2}/);
    await page.keyboard.press("e");
    // The message comes after the program has given the terminal up.
    await page.waitForFunction(() => window.tarvosian.ended && window.tarvosian.writesPending === 0 &&
        window.tarvosian.term.buffer.active.getLine(3).translateToString().trim() !== "");
    const { cells, cursor } = await readScreen(page);
    screen = inPcColours(cells);
    assert.match(rowText(screen, 3), /^ {4}before the illegal call {2}/, "the last frame stays");
    assert.match(rowText(screen, 4), /^Illegal function call {2}/, "the message, where the model's cursor was");
    assert.deepEqual(cursor, [5, 1]);
    await page.keyboard.press("e");
    await page.waitForFunction(() => window.keyEventsSeen.length === 2);
    assert.equal(await page.evaluate(() => window.tarvosian.keyEventsTaken), 1, "a key was taken after the stop");
    await context.close();
});

// Polls `check` (a function of the page that may be async, which
// waitForFunction would take as true at once) until it gives true.
async function until(page, check, argument, what, timeout = 10000) {
    const end = Date.now() + timeout;
    while (!(await page.evaluate(check, argument))) {
        if (Date.now() > end) assert.fail(`${what}: not within ${timeout} ms`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Where the terminal stands in the page's CSS pixels, and the room there is.
function terminalBox(page) {
    return page.evaluate(() => {
        const box = window.tarvosian.term.element.querySelector(".xterm-screen").getBoundingClientRect();
        return {
            left: box.left, right: box.right, top: box.top, bottom: box.bottom, width: box.width, height: box.height,
            innerWidth: window.innerWidth, innerHeight: window.innerHeight,
            pageWidth: document.documentElement.scrollWidth, scrollX: window.scrollX,
        };
    });
}

// The column (from 1) where `text` starts on `row` of the terminal as it shows.
function columnOf(cells, row, text) {
    const at = rowText(cells, row).indexOf(text);
    assert.ok(at >= 0, `${JSON.stringify(text)} is not on row ${row}`);
    return at + 1;
}

// The programs's rows as a reader should hear them: trimmed.
function trimmedRow(cells, row, from = 1, to = Columns) {
    return rowText(cells, row).slice(from - 1, to).trim();
}

const devices = [
    { name: "a small phone", width: 360, height: 740, scale: 3 },
    { name: "a phone", width: 390, height: 844, scale: 3 },
    { name: "a tablet", width: 768, height: 1024, scale: 2 },
];

test("on phones and tablets, upright and on their side, all 80 columns are in view and taps roll as keys do", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    for (const device of devices) {
        const { page, context, errors } = await openProgram(base + "index.html", {
            viewport: { width: device.width, height: device.height }, deviceScaleFactor: device.scale,
            isMobile: true, hasTouch: true,
        });
        let count = 0;
        const snapshots = [];
        const wantedKeys = [];
        // A tap at the middle of the cell (row, column), both from 1.
        const tapCell = async (what, row, column, key) => {
            const box = await terminalBox(page);
            await page.touchscreen.tap(box.left + (column - 0.5) * box.width / Columns,
                box.top + (row - 0.5) * box.height / Rows);
            count++;
            wantedKeys.push(key);
            await settle(page, count, `${device.name}: a tap on ${what}`);
            snapshots.push({ what, events: count, ...(await readScreen(page)) });
        };
        const inView = async (orientation) => {
            const box = await terminalBox(page);
            const where = `${device.name} ${orientation} (${box.innerWidth} x ${box.innerHeight})`;
            assert.ok(box.left >= 0 && box.right <= box.innerWidth, `${where}: columns cut off (${box.left} to ${box.right})`);
            assert.ok(box.pageWidth <= box.innerWidth && box.scrollX === 0, `${where}: the page pans sideways`);
            assert.ok(box.width / Columns >= 4, `${where}: a cell of ${box.width / Columns} px`);
            // All 25 rows where the height allows it, as on every device here.
            assert.ok(box.bottom <= box.innerHeight, `${where}: the rows end at ${box.bottom}`);
            t.diagnostic(`${where}: a cell of ${(box.width / Columns).toFixed(2)} x ${(box.height / Rows).toFixed(2)} px`);
        };

        await inView("upright");
        await page.evaluate(() => document.activeElement.blur());
        // Every entry by its key label or its dice text, in turn, and the
        // modifier's keys; on the phone upright every one of the 32.
        const first = await readScreen(page);
        const entries = device.name === "a phone" ? rollKeys : [..."1e,k"];
        for (const [i, key] of entries.entries()) {
            const mark = `[${key.toUpperCase()}]`;
            const row = [10, 11, 12, 13, 14, 15, 16, 17].find((r) => rowText(first.cells, r).includes(mark));
            const column = columnOf(first.cells, row, mark) + (i % 2 === 0 ? 1 : 12);
            await tapCell(i % 2 === 0 ? mark : `the dice text of ${mark}`, row, column, key.toUpperCase());
        }
        await tapCell("[+]", 7, columnOf(first.cells, 7, "[+]") + 1, "+");
        await tapCell("To LOWER multiplier", 7, columnOf(first.cells, 7, "To LOWER") + 4, "-");
        await tapCell("[-]", 7, columnOf(first.cells, 7, "[-]") + 1, "-");
        // A tap that pressed a key left the soft keyboard shut.
        assert.equal(await page.evaluate(() => document.activeElement === window.tarvosian.term.textarea), false,
            `${device.name}: a tap on an entry focused the terminal's input`);
        // A tap on a blank cell presses nothing and only focuses the terminal.
        const box = await terminalBox(page);
        await page.touchscreen.tap(box.left + 40.5 * box.width / Columns, box.top + 0.5 * box.height / Rows);
        await page.waitForFunction(() => document.activeElement === window.tarvosian.term.textarea);

        // On its side: the terminal refits.
        await page.setViewportSize({ width: device.height, height: device.width });
        await page.waitForFunction(([width]) => {
            const box = window.tarvosian.term.element.querySelector(".xterm-screen").getBoundingClientRect();
            return window.innerWidth === width && box.right <= width && box.width > 0;
        }, [device.height]);
        await page.waitForTimeout(100);  // a refit waits for the next animation frame
        await inView("on its side");
        await tapCell("[E]", 12, columnOf(first.cells, 12, "[E]") + 1, "E");
        await tapCell("'/' to QUIT!", 20, columnOf(first.cells, 20, "QUIT") + 1, "/");
        assert.equal(await page.evaluate(() => window.tarvosian.ended), true, `${device.name}: the tap on '/' quit`);

        const events = await page.evaluate(() => window.keyEventsSeen);
        assert.deepEqual(events, wantedKeys, `${device.name}: the taps handed over their keys`);
        const wanted = expectedScreens(events);
        for (const snapshot of snapshots) {
            const found = differences(inPcColours(snapshot.cells), wanted[snapshot.events].cells);
            assert.deepEqual(found.slice(0, 5), [], `${device.name}, after ${snapshot.what} (${found.length} cells differ)`);
        }
        assert.deepEqual(errors, []);
        await context.close();
    }
});

test("on a desktop the terminal grows to a comfortable size, centred, and refits at 200 % zoom", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context, errors } = await openProgram(base + "index.html", { viewport: { width: 1280, height: 900 } });
    let box = await terminalBox(page);
    assert.equal(await page.evaluate(() => window.tarvosian.term.options.fontSize), 20, "the largest font");
    assert.ok(Math.abs(box.left - (box.innerWidth - box.right)) <= 2, `not centred: ${box.left} and ${box.innerWidth - box.right}`);
    // A 1280 x 720 window at 200 %: 640 x 360 CSS px.
    await page.setViewportSize({ width: 640, height: 360 });
    await page.waitForFunction(() => {
        const shown = window.tarvosian.term.element.querySelector(".xterm-screen").getBoundingClientRect();
        return shown.right <= window.innerWidth && shown.left >= 0;
    });
    box = await terminalBox(page);
    assert.ok(box.pageWidth <= box.innerWidth, "the page pans sideways at 200 %");
    assert.ok(box.width / Columns >= 4, `a cell of ${box.width / Columns} px`);
    assert.ok(box.bottom <= box.innerHeight, `the rows end at ${box.bottom}, below the window`);
    t.diagnostic(`at 640 x 360: a cell of ${(box.width / Columns).toFixed(2)} x ${(box.height / Rows).toFixed(2)} px, ` +
        `the rows end at ${box.bottom.toFixed(0)}`);
    assert.deepEqual(errors, []);
    await context.close();
});

test("the site's ZIP, unpacked and opened as a file, rolls", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const buildDir = path.dirname(site);
    const zip = readdirSync(buildDir).find((name) => /^tarvosian-.*-web\.zip$/.test(name));
    assert.ok(zip, `no site ZIP in ${buildDir}`);
    const unpacked = mkdtempSync(path.join(os.tmpdir(), "tarvosian-zip-"));
    try {
        const unzip = spawnSync("cmake", ["-E", "tar", "xf", path.join(buildDir, zip)], { cwd: unpacked });
        assert.equal(unzip.status, 0, `cmake -E tar could not unpack ${zip}: ${unzip.stderr}`);
        const { page, context, errors } = await openProgram(`file://${unpacked}/site/index.html`);
        await page.keyboard.press("e");
        await settle(page, 1, "e in the page opened as a file");
        const screen = inPcColours((await readScreen(page)).cells);
        assert.deepEqual(differences(screen, expectedScreens(["e"])[1].cells), []);
        assert.match(rowText(screen, 8), /ROLL 2d6:\s+9/);
        assert.equal(await page.isVisible("#file-notice"), true, "the page says what needs a web server");
        assert.deepEqual(errors, []);
        await context.close();
    } finally {
        rmSync(unpacked, { recursive: true, force: true });
    }
});

test("once visited, the page reloads and rolls without a network; its manifest and service worker hold", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    requests.length = 0;
    const { page, context, errors } = await openProgram();
    assert.equal(await page.isHidden("#file-notice"), true, "served over HTTP, the file notice stays hidden");
    const worker = await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.ready;
        const names = await caches.keys();
        const cache = await caches.open(names[0]);
        const kept = (await cache.keys()).map((request) => new URL(request.url).pathname.split("/").pop());
        return { scope: registration.scope, script: registration.active.scriptURL, names, kept };
    });
    assert.equal(worker.scope, base);
    assert.equal(worker.script, base + "sw.js");
    assert.equal(worker.names.length, 1, `caches: ${worker.names}`);
    assert.match(worker.names[0], /^tarvosian-\d+\.\d+-[0-9a-f]{16}$/, "the cache is named after the build");
    const served = readdirSync(site).filter((name) => name !== "sw.js");
    assert.deepEqual([...worker.kept].sort(), [...served].sort(), "the cache keeps every file of the site");

    const manifestUrl = await page.evaluate(() => document.querySelector('link[rel="manifest"]')?.href);
    assert.equal(manifestUrl, base + "manifest.webmanifest");
    const manifest = JSON.parse(readFileSync(path.join(site, "manifest.webmanifest"), "utf8"));
    assert.equal(manifest.name, "Tarvosian dice roller");
    assert.ok(manifest.short_name.length > 0 && manifest.short_name.length <= 12, "a short name fits a home screen");
    assert.equal(manifest.display, "standalone");
    assert.ok(new URL(manifest.start_url, manifestUrl).href.startsWith(base), "the start is inside the folder");
    assert.ok(new URL(manifest.scope, manifestUrl).href === base, "the scope is the folder");
    assert.ok(manifest.icons.length > 0);
    for (const icon of manifest.icons) {
        assert.ok(served.includes(icon.src), `the icon ${icon.src} is in the site`);
        assert.ok(icon.sizes && icon.type, `the icon ${icon.src} has its sizes and type`);
    }

    // Before the reload the worker has taken the page over.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    // The browser's own judgement: the manifest parses, and the page can be
    // installed (a test's browser context is private, which alone forbids it).
    const cdp = await context.newCDPSession(page);
    const parsed = await cdp.send("Page.getAppManifest");
    assert.equal(parsed.url, manifestUrl);
    assert.deepEqual(parsed.errors, [], "the browser's objections to the manifest");
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors.map((error) => error.errorId).filter((id) => id !== "in-incognito"), [],
        "what keeps the page from a home screen");
    await context.setOffline(true);
    const before = requests.length;
    await page.reload();
    await listenToKeyEvents(page);
    await page.keyboard.press("e");
    await settle(page, 1, "e after a reload offline");
    assert.match(rowText(inPcColours((await readScreen(page)).cells), 8), /ROLL 2d6:\s+9/);
    assert.equal(requests.length, before, `the offline reload reached the server: ${requests.slice(before)}`);
    assert.deepEqual(requests.filter((url) => !url.startsWith("/site/")), []);
    assert.deepEqual(errors, []);
    await context.close();
});

test("a new build's files replace the kept ones as a whole", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    // A copy of the site, served beside it, that the test builds anew.
    const copy = mkdtempSync(path.join(os.tmpdir(), "tarvosian-update-"));
    cpSync(site, copy, { recursive: true });
    folders["/update-site/"] = copy;
    try {
        const { page, context, errors } = await openProgram(new URL("../update-site/index.html", base).href);
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
        const kept = () => page.evaluate(() => caches.keys());
        await until(page, async () => (await caches.keys()).length === 1, undefined, "the first build's cache");
        const [oldCache] = await kept();

        // The next build: a changed page, and its service worker written by
        // the build's own step.
        const index = path.join(copy, "index.html");
        writeFileSync(index, readFileSync(index, "utf8").replace("<h1>Tarvosian dice roller</h1>",
            "<h1>Tarvosian dice roller, rebuilt</h1>"));
        const files = readdirSync(copy).filter((name) => name !== "sw.js").join(",");
        const version = oldCache.split("-")[1];
        const write = spawnSync("cmake", [`-DSITE=${copy}`, `-DFILES=${files}`, `-DVERSION=${version}`,
            `-DTEMPLATE=${path.join(packages, "sw.js.in")}`, "-P", path.join(packages, "service-worker.cmake")]);
        assert.equal(write.status, 0, `service-worker.cmake: ${write.stderr}`);

        // A visit with the network finds the new worker, which takes over and
        // drops the old cache; the visit after shows the new build.
        await page.reload();
        await until(page, async (oldCache) => {
            const names = await caches.keys();
            return names.length === 1 && names[0] !== oldCache;
        }, oldCache, "the new build's cache alone");
        const [newCache] = await kept();
        assert.match(newCache, new RegExp(`^tarvosian-${version.replace(".", "\\.")}-[0-9a-f]{16}$`));
        await page.reload();
        await listenToKeyEvents(page);
        assert.equal(await page.textContent("h1"), "Tarvosian dice roller, rebuilt");
        await context.setOffline(true);
        await page.reload();
        await listenToKeyEvents(page);
        assert.equal(await page.textContent("h1"), "Tarvosian dice roller, rebuilt", "offline, the new build");
        assert.deepEqual(errors, []);
        await context.close();
    } finally {
        delete folders["/update-site/"];
        rmSync(copy, { recursive: true, force: true });
    }
});

test("Ctrl+C copies a selection, else is the key 3; Ctrl+V and Shift+Insert paste keys", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context } = await openProgram();
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(base).origin });
    // Row 10 from column 1: "[1] - Roll 1d3".
    await page.evaluate(() => window.tarvosian.term.select(0, 9, 14));
    await page.keyboard.press("Control+KeyC");
    await until(page, async () => (await navigator.clipboard.readText()) !== "", undefined, "a copy");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "[1] - Roll 1d3");
    assert.deepEqual(await page.evaluate(() => window.keyEventsSeen), [], "a copy handed a key to the program");

    await page.evaluate(() => window.tarvosian.term.clearSelection());
    await page.keyboard.press("Control+KeyC");
    await settle(page, 1, "Ctrl+C without a selection");
    await page.evaluate(() => navigator.clipboard.writeText("e"));
    await page.keyboard.press("Control+KeyV");
    await settle(page, 2, "Ctrl+V");
    await page.keyboard.press("Shift+Insert");
    await settle(page, 3, "Shift+Insert");
    const events = await page.evaluate(() => window.keyEventsSeen);
    assert.deepEqual(events, ["\x03", "e", "e"]);
    const screen = inPcColours((await readScreen(page)).cells);
    assert.deepEqual(differences(screen, expectedScreens(events)[3].cells), []);
    await context.close();
});

test("Play again, after the closing screen, starts a fresh run from the first total, also from the keyboard", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context, errors } = await openProgram();
    const firstFrame = inPcColours((await readScreen(page)).cells);
    for (const [i, key] of ["e", "+", "e"].entries()) {
        await page.keyboard.press(key);
        await settle(page, i + 1, key);
    }
    assert.equal(await page.isHidden("#play-again"), true, "Play again shows before the end");
    await page.keyboard.press("Slash");
    await settle(page, 4, "/");
    const closing = inPcColours((await readScreen(page)).cells);
    assert.match(rowText(closing, 3), /Thanks for using/);
    await page.waitForTimeout(200);
    assert.deepEqual(differences(inPcColours((await readScreen(page)).cells), closing), [],
        "the closing screen stays until Play again");

    // From the keyboard alone: Tab leads to the button, Enter presses it.
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "play-again", "Tab after the end");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.tarvosian.run === 2);
    await listenToKeyEvents(page);
    assert.equal(await page.isHidden("#play-again"), true);
    assert.equal(await page.evaluate(() => window.tarvosian.term.element.contains(document.activeElement)), true,
        "the terminal has the focus again");
    assert.deepEqual(differences(inPcColours((await readScreen(page)).cells), firstFrame), [], "a fresh first frame");
    await page.keyboard.press("e");
    await settle(page, 1, "e in the second run");
    const screen = inPcColours((await readScreen(page)).cells);
    assert.deepEqual(differences(screen, expectedScreens(["e"])[1].cells), []);
    assert.match(rowText(screen, 8), /ROLL 2d6:\s+9/, "the second run's first total is the first run's");
    assert.deepEqual(errors, []);
    await context.close();
});

test("the announcer says the page at load, then each taken key's texts whole, a repeated total too", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const { page, context, errors } = await openProgram();
    const heard = () => page.evaluate(() => ({
        lines: [...document.querySelectorAll("#announcer p")].map((line) => line.textContent),
        count: window.tarvosian.announcements.length,
    }));
    const atLoad = await heard();
    assert.equal(atLoad.count, 1, "one announcement at load");
    assert.equal(atLoad.lines.length, 1);
    assert.match(atLoad.lines[0], /^Tarvosian dice roller\. .*roll/, "the title and how to roll");
    assert.ok(atLoad.lines[0].length < 160, "a short line, not the menu");

    await page.waitForFunction(() => window.tarvosian.term.element.querySelector(".xterm-accessibility-tree") !== null);
    const regions = await page.evaluate(() => ({
        announcer: document.getElementById("announcer").getAttribute("aria-live"),
        insideTerminal: window.tarvosian.term.element.contains(document.getElementById("announcer")),
        terminalLive: [...window.tarvosian.term.element.querySelectorAll("[aria-live]")]
            .filter((node) => node.getAttribute("aria-live") !== "off" && !node.closest('[aria-hidden="true"]')).length,
        name: window.tarvosian.term.textarea.getAttribute("aria-label"),
        rows: window.tarvosian.term.element.querySelectorAll(".xterm-accessibility-tree [role=listitem]").length,
    }));
    assert.equal(regions.announcer, "polite");
    assert.equal(regions.insideTerminal, false, "the announcer stands outside the terminal");
    assert.equal(regions.terminalLive, 0, "the terminal's own live region still speaks the raw output");
    assert.match(regions.name || "", /Tarvosian.*80 columns/, "the terminal's accessible name");
    assert.ok(regions.rows >= Rows, `the terminal's rows for reading line by line: ${regions.rows}`);

    // 1d3 rolled until a total repeats the one before, by the model's own
    // screens; the modifier keys, an ignored key and "/" between and after.
    let keys = ["e"];
    for (let ones = 1; ones <= 20; ones++) {
        const tried = [...keys, ..."1".repeat(ones)];
        const screens = expectedScreens(tried);
        if (rowText(screens.at(-1).cells, 8) === rowText(screens.at(-2).cells, 8)) {
            keys = tried;
            break;
        }
    }
    assert.ok(keys.length > 2, "no repeated total in twenty rolls of 1d3");
    keys.push("+", "\x1bOP", "-", "-", "/");
    const wanted = expectedScreens(keys);
    let count = atLoad.count;
    for (const [i, key] of keys.entries()) {
        await page.evaluate((key) => window.tarvosian.term.input(key), key);
        await settle(page, i + 1, JSON.stringify(key));
        const now = await heard();
        const cells = wanted[i + 1].cells;
        const what = `after ${JSON.stringify(key)} (key ${i + 1})`;
        if (key === "\x1bOP") {
            assert.equal(now.count, count, `${what}: an ignored key announced something`);
            continue;
        }
        count++;
        assert.equal(now.count, count, `${what}: one announcement`);
        let lines;
        if (key === "+" || key === "-") {
            lines = [trimmedRow(cells, 4, 4, 28)];
        } else if (key === "/") {
            lines = [3, 14, 16, 17].map((row) => trimmedRow(cells, row));
        } else {
            lines = [trimmedRow(cells, 8)];
        }
        assert.deepEqual(now.lines, lines, what);
    }
    t.diagnostic(`heard: ${JSON.stringify(await page.evaluate(() => window.tarvosian.announcements.slice(1, 4)))}`);
    assert.deepEqual(errors, []);
    await context.close();
});
