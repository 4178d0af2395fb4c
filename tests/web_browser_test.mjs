// The browser build in Debian's Chromium, driven by playwright-core: keys
// typed with the browser's own keyboard, and after each one xterm.js's
// buffer, cell by cell (character, foreground, background), against the
// program's own screen model for the same key events (web_expected_screens,
// the whole program built natively). Also the first frame's time, the
// requests the page makes, focus, and the closing screen that stays.
//
// Run by scripts/web.sh: node --test tests/web_browser_test.mjs, with
//   TARVOSIAN_SITE             the site folder (build-web/site)
//   TARVOSIAN_ILLEGAL_CALL_SITE the same page with a program that makes an
//                              illegal call (build-web/illegal-call-site)
//   TARVOSIAN_EXPECTED_SCREENS the native web_expected_screens tool
//   TARVOSIAN_WEB_PACKAGES     web/, where npm ci put playwright-core
//   CHROMIUM                   (optional) the browser; else chromium on PATH

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { spawnSync } from "node:child_process";
import { accessSync, constants, readFileSync } from "node:fs";
import path from "node:path";

const site = process.env.TARVOSIAN_SITE;
const illegalCallSite = process.env.TARVOSIAN_ILLEGAL_CALL_SITE;
const expectedScreensTool = process.env.TARVOSIAN_EXPECTED_SCREENS;
const packages = process.env.TARVOSIAN_WEB_PACKAGES;
assert.ok(site && illegalCallSite && expectedScreensTool && packages,
    "TARVOSIAN_SITE, TARVOSIAN_ILLEGAL_CALL_SITE, TARVOSIAN_EXPECTED_SCREENS and TARVOSIAN_WEB_PACKAGES must be set");

const FirstFrameLimitMs = 300;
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
async function openProgram(url = base + "index.html") {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(url);
    await page.waitForFunction(() => window.tarvosian?.waits === 1 && window.tarvosian.writesPending === 0);
    await page.evaluate(() => {
        window.keyEventsSeen = [];
        window.tarvosian.term.onData((data) => window.keyEventsSeen.push(data));
    });
    return { page, context, errors };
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

test("the first frame shows within 300 ms of navigation on loopback", async (t) => {
    if (skipReason !== null) {
        t.skip(skipReason);
        return;
    }
    const times = [];
    for (let i = 0; i < 5; i++) {
        const { page, context } = await openProgram();
        await page.waitForFunction(() => window.tarvosian.firstFrameAt !== null);
        times.push(await page.evaluate(() => window.tarvosian.firstFrameAt));
        await context.close();
    }
    const sorted = [...times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    t.diagnostic(`navigation to first frame: ${times.map((ms) => ms.toFixed(0)).join(", ")} ms; median ${median.toFixed(0)} ms`);
    assert.ok(median <= FirstFrameLimitMs, `median ${median.toFixed(0)} ms`);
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
