// The page's side of the program: an 80 x 25 xterm.js terminal, sized to the
// room there is, that shows the bytes the program sends and passes each of
// its key events on as one string of UTF-8 bytes, whole; a tap on a menu
// entry is its key. A region for screen readers says what the program
// announces. The program (tarvosian.js) is a factory, called once for every
// run, that reaches this page through the Module object it is given;
// nothing here is global but the `tarvosian` record below.
(() => {
    "use strict";

    const Rows = 25;
    const Columns = 80;
    // On a desktop the cells grow no larger than this font; on a phone they
    // shrink to fit the width, never below a cell of 4 CSS px.
    const LargestFontSize = 20;
    const SmallestCellWidth = 4;
    const LoadAnnouncement = "Tarvosian dice roller. Type a key of the menu, or tap an entry, to roll; " +
        "minus and plus move the modifier, slash quits.";

    // The PC text palette, in the ANSI order that terminal colours use
    // (black, red, green, brown/yellow, blue, magenta, cyan, grey; then bright).
    const palette = {
        black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
        blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
        brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
        brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
    };

    const FontFamily = "monospace";
    const stage = document.getElementById("stage");
    const ended = () => window.tarvosian?.ended === true;

    // The largest font that fits the room there is: all 80 columns in the
    // width, and all 25 rows in the height where that still leaves a cell of
    // 4 CSS px; `widthPerPoint` and `heightPerPoint` are the cell's shape.
    function room() {
        const bodyBottom = parseFloat(getComputedStyle(document.body).paddingBottom) || 0;
        const below = document.getElementById("after").getBoundingClientRect().height;
        return {
            width: stage.clientWidth,
            height: window.innerHeight - stage.getBoundingClientRect().top - bodyBottom - (ended() ? below : 0),
        };
    }
    function fontSizeFor(widthPerPoint, heightPerPoint) {
        const { width, height } = room();
        const byWidth = width / Columns / widthPerPoint;
        const byHeight = height / Rows / heightPerPoint;
        const smallest = SmallestCellWidth / widthPerPoint;
        const wanted = Math.min(LargestFontSize, byWidth, Math.max(byHeight, smallest));
        return Math.max(1, Math.floor(wanted * 4) / 4);
    }

    // The first size from the font's shape measured on the page, so that the
    // terminal is built at about its size: building it again for another
    // size would delay the first frame.
    function firstFontSize() {
        const probe = document.createElement("span");
        probe.style.cssText = `position: absolute; visibility: hidden; white-space: pre; font-family: ${FontFamily}; font-size: 100px`;
        probe.textContent = "W".repeat(Columns);
        document.body.append(probe);
        const box = probe.getBoundingClientRect();
        probe.remove();
        if (box.width === 0 || box.height === 0) return 15;
        return fontSizeFor(box.width / Columns / 100, box.height / 100);
    }

    const term = new Terminal({
        cols: Columns,
        rows: Rows,
        scrollback: 0,
        fontFamily: FontFamily,
        fontSize: firstFontSize(),
        theme: { ...palette, background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa" },
        drawBoldTextInBrightColors: false,
        // Turned on once the first frame is drawn (see showRows below).
        screenReaderMode: false,
        cursorBlink: false,
    });

    // How far the program has got, for the page's tests and for anyone curious:
    // which run this is, how often it has waited for a key, how many key
    // events it took, how many of its writes the terminal has not yet taken
    // in, whether it ended, and what it announced.
    const program = {
        term, run: 0, waits: 0, keyEventsTaken: 0, writesPending: 0, ended: false, firstFrameAt: null,
        announcements: [],
    };
    window.tarvosian = program;

    const encoder = new TextEncoder();
    let keyEvents = [];  // key events not yet taken by the program, oldest first
    let wakeProgram = null;
    let keyEventTaken = null;
    let firstFrameWritten = false;

    // The program's WebAssembly compiles while the terminal is being built:
    // it first runs once this script has finished.
    startRun();

    term.open(document.getElementById("terminal"));
    const screenElement = term.element.querySelector(".xterm-screen");

    term.textarea.setAttribute("aria-label", "Tarvosian dice roller: a text screen of 80 columns and 25 rows. " +
        "Type a key to roll.");
    // xterm.js's rows for a screen reader, to be read line by line. They
    // come right after the first frame: building them first, row by row,
    // would hold the first frame back. What a reader hears comes from the
    // announcer alone: xterm.js's own live region would speak the raw
    // output, bytes of a frame as they come.
    function showRows() {
        if (term.options.screenReaderMode) return;
        term.options.screenReaderMode = true;
        const xtermLiveRegion = term.element.querySelector(".live-region");
        if (xtermLiveRegion !== null) {
            xtermLiveRegion.setAttribute("aria-live", "off");
            xtermLiveRegion.setAttribute("aria-hidden", "true");
        }
        term.element.querySelector(".xterm-accessibility-tree")?.setAttribute("aria-label",
            "Tarvosian screen, row by row");
    }

    const announcer = document.getElementById("announcer");
    // A fresh node for every announcement, so that the same text twice (a
    // total that repeats the last one) is heard twice.
    function announce(text) {
        program.announcements.push(text);
        const said = document.createElement("div");
        for (const line of text.split("\n")) {
            const part = document.createElement("p");
            part.textContent = line;
            said.append(part);
        }
        announcer.replaceChildren(said);
    }

    // The terminal fitted again, with the cell's shape measured from the
    // terminal as it is.
    function fitTerminal() {
        const size = term.options.fontSize;
        const shown = screenElement.getBoundingClientRect();
        if (shown.width === 0 || shown.height === 0) return;
        const wanted = fontSizeFor(shown.width / Columns / size, shown.height / Rows / size);
        if (wanted !== size) term.options.fontSize = wanted;
        // The cells snap to device pixels: step down until the width fits,
        // and the height where the cell stays wide enough.
        const { width, height } = room();
        const tooLarge = () => {
            const now = screenElement.getBoundingClientRect();
            const narrower = (now.width / Columns) * (1 - 0.25 / term.options.fontSize);
            return now.width > width || (now.height > height && narrower >= SmallestCellWidth);
        };
        for (let i = 0; i < 40 && term.options.fontSize > 1 && tooLarge(); i++) term.options.fontSize -= 0.25;
    }
    let fitPending = false;
    function refit() {
        if (fitPending) return;
        fitPending = true;
        requestAnimationFrame(() => {
            fitPending = false;
            fitTerminal();
        });
    }
    fitTerminal();
    // A resize, an orientation change and a zoom all change the room there is.
    window.addEventListener("resize", refit);
    window.addEventListener("orientationchange", refit);
    new ResizeObserver(refit).observe(stage);

    term.focus();
    document.addEventListener("click", (event) => {
        if (!event.target.closest("button")) term.focus();
    });
    // Tab and Shift+Tab are keys of the program, and never take the focus
    // to the next or previous element of the page while it runs; after its
    // end they lead from the terminal to "Play again", as on any page.
    term.textarea.addEventListener("keydown", (event) => {
        if (event.key === "Tab" && !program.ended) event.preventDefault();
    });
    // The browser's own copy and paste keys: Ctrl+C copies a selection (and
    // without one is the program's key 3), Ctrl+V and Shift+Insert paste,
    // and the terminal hands the pasted text over as keys.
    term.attachCustomKeyEventHandler((event) => {
        const ctrlOnly = event.ctrlKey && !event.altKey && !event.metaKey;
        const copies = ctrlOnly && event.code === "KeyC" && term.hasSelection();
        const pastes = (ctrlOnly && event.code === "KeyV") ||
            (event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey && event.key === "Insert");
        if (copies && event.type === "keydown") copySelection();
        // After the end, Tab is the browser's again.
        const leaves = program.ended && event.key === "Tab";
        return !(copies || pastes || leaves);
    });
    function copySelection() {
        const text = term.getSelection();
        if (navigator.clipboard?.writeText) {
            navigator.clipboard.writeText(text).catch(() => copyThroughTextArea(text));
        } else {
            copyThroughTextArea(text);
        }
    }
    // Where the clipboard interface is missing or refused: the browser's own
    // copy of a selected text.
    function copyThroughTextArea(text) {
        const holder = document.createElement("textarea");
        holder.value = text;
        holder.setAttribute("aria-hidden", "true");
        holder.className = "for-readers";
        document.body.append(holder);
        holder.select();
        document.execCommand("copy");
        holder.remove();
        term.focus();
    }

    // A tap on a menu entry presses its key. The key is read from the screen
    // itself: the cell under the finger belongs to the entry whose key mark
    // ("[E]", "[-]", "'/'") stands at its start, and an entry runs from its
    // mark to its last character before the next mark on the row.
    function keyOfEntryAt(text, column) {
        const marks = [];
        for (let i = 0; i + 2 < text.length; i++) {
            const open = text[i];
            const close = text[i + 2];
            if (text[i + 1] !== " " && ((open === "[" && close === "]") || (open === "'" && close === "'"))) marks.push(i);
        }
        for (let m = 0; m < marks.length; m++) {
            const limit = m + 1 < marks.length ? marks[m + 1] : text.length;
            const end = text.slice(0, limit).trimEnd().length;
            if (column >= marks[m] && column < end) return text[marks[m] + 1];
        }
        return null;
    }
    function keyAt(clientX, clientY) {
        const shown = screenElement.getBoundingClientRect();
        const column = Math.floor((clientX - shown.left) / shown.width * Columns);
        const row = Math.floor((clientY - shown.top) / shown.height * Rows);
        if (column < 0 || column >= Columns || row < 0 || row >= Rows) return null;
        const line = term.buffer.active.getLine(row);
        return line === undefined ? null : keyOfEntryAt(line.translateToString(false), column);
    }
    // A tap that presses a key takes nothing else: no focus (so no soft
    // keyboard), no scroll, no click. A finger that moves away is no tap.
    let tap = null;
    const asTap = { passive: false, capture: true };
    term.element.addEventListener("touchstart", (event) => {
        tap = null;
        if (event.touches.length !== 1 || program.ended) return;
        const touch = event.touches[0];
        const key = keyAt(touch.clientX, touch.clientY);
        if (key === null) return;
        tap = { key, x: touch.clientX, y: touch.clientY };
        event.preventDefault();
        event.stopPropagation();
    }, asTap);
    term.element.addEventListener("touchmove", (event) => {
        if (tap === null) return;
        const touch = event.touches[0];
        if (Math.hypot(touch.clientX - tap.x, touch.clientY - tap.y) > 12) tap = null;
        event.preventDefault();
        event.stopPropagation();
    }, asTap);
    term.element.addEventListener("touchend", (event) => {
        if (tap === null) return;
        const key = tap.key;
        tap = null;
        event.preventDefault();
        event.stopPropagation();
        term.input(key);  // the same road as a typed key
    }, asTap);
    term.element.addEventListener("touchcancel", () => { tap = null; }, asTap);

    term.onData((data) => {
        if (program.ended) return;
        keyEvents.push(encoder.encode(data));
        if (wakeProgram !== null) {
            const wake = wakeProgram;
            wakeProgram = null;
            wake();
        }
    });

    function show(bytes) {
        program.writesPending++;
        term.write(bytes, () => {
            program.writesPending--;
            if (!firstFrameWritten) {
                firstFrameWritten = true;
                // The first frame is in the terminal's buffer; it is on the
                // screen once the terminal has drawn it.
                const drawn = term.onRender(() => {
                    drawn.dispose();
                    program.firstFrameAt = performance.now();
                    setTimeout(() => {
                        showRows();
                        keepForOffline();
                    }, 0);
                });
            }
        });
    }

    const playAgain = document.getElementById("play-again");

    // One run of the program, from a blank terminal and the first total on.
    function startRun() {
        program.run++;
        program.waits = 0;
        program.keyEventsTaken = 0;
        program.ended = false;
        keyEvents = [];
        wakeProgram = null;
        keyEventTaken = null;
        createTarvosian({
            showBytes: show,
            nextKeyEvent() {
                program.waits++;
                const taken = () => {
                    keyEventTaken = keyEvents.shift();
                    program.keyEventsTaken++;
                    return keyEventTaken.length;
                };
                if (keyEvents.length > 0) return Promise.resolve(taken());
                return new Promise((resolve) => { wakeProgram = () => resolve(taken()); });
            },
            takeKeyEvent() {
                const bytes = keyEventTaken;
                keyEventTaken = null;
                return bytes;
            },
            // The texts a frame sent whole, one line each, in reading order.
            announce(text) { announce(text); },
            // The closing screen (or the last frame before an illegal call)
            // stays until the player asks for another run.
            programEnded() {
                program.ended = true;
                playAgain.hidden = false;
                refit();
            },
            // What the program says on standard error ("Illegal function call") is
            // shown in the terminal where its cursor was handed back, as a
            // terminal would show it.
            printErr(text) {
                console.error(text);
                show(encoder.encode(text + "\r\n"));
            },
            print(text) { console.log(text); },
        }).catch((error) => console.error(error));
    }

    playAgain.addEventListener("click", () => {
        playAgain.hidden = true;
        term.reset();
        term.focus();
        announce(LoadAnnouncement);
        startRun();
    });

    announce(LoadAnnouncement);

    // Offline use and a place on the home screen need the page served over
    // HTTP; opened as a file it says so.
    const served = location.protocol === "http:" || location.protocol === "https:";
    if (!served) document.getElementById("file-notice").hidden = false;
    // The service worker, once the first frame is drawn: its first install
    // fetches the whole site again, which would hold that frame back.
    function keepForOffline() {
        if (!served || !("serviceWorker" in navigator)) return;
        navigator.serviceWorker.register("sw.js").catch((error) => console.error(error));
    }
})();
