// The page's side of the program: an 80 x 25 xterm.js terminal that shows the
// bytes the program sends and passes each of its key events on as one
// string of UTF-8 bytes, whole. The program (tarvosian.js) reaches this
// through the Module object below; nothing else here is global, so that no
// name clashes with the program's own script.
(() => {
    "use strict";

    // The PC text palette, in the ANSI order that terminal colours use
    // (black, red, green, brown/yellow, blue, magenta, cyan, grey; then bright).
    const palette = {
        black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
        blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
        brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
        brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
    };

    const term = new Terminal({
        cols: 80,
        rows: 25,
        scrollback: 0,
        theme: { ...palette, background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa" },
        drawBoldTextInBrightColors: false,
        screenReaderMode: true,
        cursorBlink: false,
    });
    term.open(document.getElementById("terminal"));
    term.focus();
    document.addEventListener("click", () => term.focus());
    // Tab and Shift+Tab are keys of the program, and never take the focus
    // to the next or previous element of the page.
    term.textarea.addEventListener("keydown", (event) => {
        if (event.key === "Tab") event.preventDefault();
    });

    // How far the program has got, for the page's tests and for anyone curious:
    // how often it has waited for a key, how many key events it took, how many
    // of its writes the terminal has not yet taken in, and whether it ended.
    const program = {
        term, waits: 0, keyEventsTaken: 0, writesPending: 0, ended: false, firstFrameAt: null,
    };
    window.tarvosian = program;

    const encoder = new TextEncoder();
    const keyEvents = [];  // key events not yet taken by the program, oldest first
    let wakeProgram = null;
    let keyEventTaken = null;
    let firstFrameWritten = false;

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
                });
            }
        });
    }

    window.Module = {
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
        programEnded() { program.ended = true; },
        // What the program says on standard error ("Illegal function call") is
        // shown in the terminal where its cursor was handed back, as a
        // terminal would show it.
        printErr(text) {
            console.error(text);
            show(encoder.encode(text + "\r\n"));
        },
        print(text) { console.log(text); },
    };
})();
