#!/bin/sh
# The Windows program under wine, run from the Linux side.
#   windows_end_to_end.sh pane  PROGRAM.exe        in an 80 x 25 tmux pane
#   windows_end_to_end.sh redirected PROGRAM.exe   keys from a pipe, a file, nothing
#   windows_end_to_end.sh bytes PROGRAM.exe LINUX  output to a file, against a Linux build
# Ends with 0 when every check holds, 1 when one fails, 77 (skipped) when
# something it needs is missing. Uses the caller's WINEPREFIX.
set -u
mode=$1
program=$2
linux_program=${3:-}

skip() {
    echo "skipped: $*"
    exit 77
}
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

command -v wine >/dev/null 2>&1 || skip "wine is not installed"
[ -f "$program" ] || skip "no program at $program"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pane() {
    tmux_command() { tmux -L "$socket" -f /dev/null "$@"; }
    socket=tarvosian-wine-$$
    trap 'tmux_command kill-server 2>/dev/null; rm -rf "$work"' EXIT
    pane_text() { tmux_command capture-pane -p -t main 2>&1; }
    pane_row() { pane_text | sed -n "$1p"; }
    # row, text[, tries]: up to 20 s (400 tries), longer for the first frame,
    # which under wine 10 has come later still on a first start.
    wait_for_row() {
        tries=0
        while [ "$tries" -lt "${3:-400}" ]; do
            [ "$(pane_row "$1")" = "$2" ] && return 0
            sleep 0.05
            tries=$((tries + 1))
        done
        fail "row $1 is not \"$2\"; the pane shows:"
        pane_text
        return 1
    }

    # The shell writes the exit status where the program left the cursor.
    tmux_command new-session -d -s main -x 80 -y 25 "wine '$program'; echo status \$?; sleep 60" ||
        skip "tmux cannot start a session"
    wait_for_row 22 "                             Roll which die:" 1200 || return
    [ "$(pane_row 3)" = "                         TARVOSIAN" ] || fail "row 3: $(pane_row 3)"
    [ "$(pane_row 4 | cut -c1-15)" = "   Modifier:  0" ] || fail "row 4: $(pane_row 4)"
    [ "$(pane_row 17)" = "[8] - Roll 1d100   [I] - Roll 2d100    [K] - Roll 3d100    [,] - Roll 4d100" ] ||
        fail "row 17: $(pane_row 17)"

    # A fresh program rolls 9 on "e": the label in yellow, the total in light blue.
    tmux_command send-keys -t main e
    wait_for_row 8 "                               ROLL 2d6:  9"
    coloured=$(tmux_command capture-pane -e -p -t main | sed -n 8p)
    yellow=$(printf '\033\\[(93|1;33|33;1)m')
    light_blue=$(printf '\033\\[(94|1;34|34;1)m')
    echo "$coloured" | grep -Eq "${yellow}ROLL 2d6: ${light_blue} 9" || fail "row 8 colours: $(echo "$coloured" | od -c)"

    # Keys that produce no character, Ctrl+S and Ctrl+C change nothing and end
    # nothing. The Escape ends its write, so that wine takes it for the Escape
    # key; should the Home behind it come in the same read, wine makes Alt+Home
    # of the two, which changes nothing either.
    tmux_command send-keys -t main Up F1 C-s Escape
    tmux_command send-keys -t main Home C-c
    # Keys are read in order: once the "+" shows, the keys before it were read.
    # They ended nothing and left the modifier alone, and they rolled nothing:
    # the roll after them is the run's second. (That an ignored key clears
    # nothing is the driver's, and its tests show it.)
    tmux_command send-keys -t main +
    wait_for_row 4 "   Modifier:  1             by Tolvenmar Software"
    [ -z "$(pane_row 8)" ] || fail "row 8 after +: $(pane_row 8)"
    tmux_command send-keys -t main ,
    wait_for_row 8 "                               ROLL 4d100:  197"

    # "/" shows the closing screen and ends with status 0, the cursor shown.
    tmux_command send-keys -t main /
    wait_for_row 18 "status 0" || return
    [ "$(pane_row 3)" = "         Thanks for using another Tolvenmar Software product!" ] || fail "row 3: $(pane_row 3)"
    [ "$(pane_row 14)" = "                Be sure to call our Bulletin Boards!" ] || fail "row 14: $(pane_row 14)"
    [ "$(tmux_command display -p -t main '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden after the end"
    for row in 1 2 4 8 13 15 22 25; do
        [ -z "$(pane_row "$row")" ] || fail "row $row after the end: $(pane_row "$row")"
    done
    tmux_command kill-server

    # Keys from a pipe, the screen in the pane: the roll stays, status 0.
    socket=tarvosian-wine-pipe-$$
    tmux_command new-session -d -s main -x 80 -y 25 "printf e | wine '$program'; echo status \$?; sleep 60"
    wait_for_row 8 "                               ROLL 2d6:  9"
    tries=0
    until pane_text | grep -Eq '^status 0( |$)' || [ "$tries" -ge 200 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    pane_text | grep -Eq '^status 0( |$)' || fail "keys from a pipe: no status 0 in $(pane_text)"
}

redirected() {
    printf e | wine "$program" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 0 ] || fail "printf e | wine tarvosian.exe: status $status, $(cat "$work/err")"
    printf 'e+e' >"$work/keys"
    wine "$program" <"$work/keys" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 0 ] || fail "keys from a file: status $status, $(cat "$work/err")"
    wine "$program" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 0 ] || fail "no keys at all: status $status, $(cat "$work/err")"
    [ -s "$work/out" ] || fail "no keys at all: no frame written"
}

bytes() {
    [ -n "$linux_program" ] && [ -x "$linux_program" ] ||
        skip "no Linux build to compare with (configure with -DTARVOSIAN_LINUX_PROGRAM=...)"
    # Rolls, the modifier, ignored keys of every kind (a cursor key's bytes,
    # NUL, Latin-1, control characters), with and without the closing screen.
    printf 'e+E-\033[A\000\351\377\003\023qwer1234asdf,8zx--+/' >"$work/quit"
    printf 'E9i,++k\r\t\010 yhn' >"$work/end"
    for keys in quit end; do
        wine "$program" <"$work/$keys" >"$work/$keys.windows"
        status=$?
        [ "$status" = 0 ] || fail "$keys: status $status under wine"
        "$linux_program" <"$work/$keys" >"$work/$keys.linux"
        if cmp "$work/$keys.windows" "$work/$keys.linux"; then
            echo "$keys: $(wc -c <"$work/$keys.linux") bytes, the same"
        else
            fail "$keys: the bytes differ from the Linux build's"
        fi
    done
}

case "$mode" in
    pane)
        command -v tmux >/dev/null 2>&1 || skip "tmux is not installed"
        pane
        # Under wine 10 the pane has now and then kept rows of an earlier
        # screen (row 2 "TARVOSIAN", row 25 "+" after the end) that the
        # program never wrote there, while the next run is right: a second
        # run is taken there, the first one's failures shown above. A fault
        # of the program's fails both.
        case $(wine --version 2>/dev/null) in
            wine-[1-9][0-9].*)
                if [ "$failures" != 0 ]; then
                    echo "the first run failed under $(wine --version): once more"
                    for socket in tarvosian-wine-$$ tarvosian-wine-pipe-$$; do
                        tmux_command kill-server 2>/dev/null
                    done
                    failures=0
                    pane
                fi
                ;;
        esac
        ;;
    redirected) redirected ;;
    bytes) bytes ;;
    *)
        echo "unknown mode $mode" >&2
        exit 2
        ;;
esac
[ "$failures" = 0 ] || exit 1
echo "all checks hold"
