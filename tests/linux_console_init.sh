#!/bin/busybox sh
# The init of the small Linux system that linux_console_test boots in QEMU:
# runs the program on the first virtual console with TERM=linux, as a login
# there would, and reports on the serial line what the screen cannot show.
# Then, when the test asks for it on the second serial line, it loads the
# kernel's screen reader (speakup with its soft synthesizer), runs the program
# a second time and passes everything speakup says on to that line.
/bin/busybox --install -s /bin
mount -t devtmpfs devtmpfs /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
report() { echo "tarvosian-test: $*" >/dev/ttyS0; }
modes() { stty -a </dev/tty1 | sed "s/^/tarvosian-test: $1: /" >/dev/ttyS0; }
run_program() {
    # -c makes the console the program's controlling terminal, so that a key
    # that would signal (Ctrl+C, Ctrl+Z, Ctrl+\) reaches it as it would after a
    # login.
    setsid -c sh -c "TERM=linux /tarvosian; echo \"tarvosian-test: $1 \$?\" >/dev/ttyS0" \
        </dev/tty1 >/dev/tty1 2>&1
}

# The line to the test: its requests come in, speakup's words go out, byte
# for byte (the soft synthesizer's codes are control characters).
exec 3<>/dev/ttyS1
stty raw -echo <&3

# A virtual console exists once opened: the test switches to this one and back.
echo "tarvosian-test: the second console" >/dev/tty2
modes "modes before"
report "start"
run_program "exit status"
modes "modes after"
report "done"

# The last screen stays until the test has read it and asks for the second run.
read -r _ <&3
speakup=/lib/modules/speakup
# Until the synthesizer is open speakup drops what it is given: the reader
# must have it open before the first mark.
synthesizer_opened() {
    while kill -0 "$1" 2>/dev/null; do
        for fd in /proc/"$1"/fd/*; do
            [ "$(readlink "$fd")" = /dev/softsynth ] && return 0
        done
        sleep 0.1
    done
    return 1
}
if [ ! -f "$speakup/speakup.ko" ]; then
    report "speech unavailable: the initramfs holds no speakup modules"
elif ! insmod "$speakup/speakup.ko" 2>/dev/ttyS0 || ! insmod "$speakup/speakup_soft.ko" start=1 2>/dev/ttyS0; then
    report "speech failed: the kernel refused the speakup modules of its own package"
else
    # Read as espeakup reads it, and passed on whole: the test takes it apart.
    cat /dev/softsynth >&3 &
    if ! synthesizer_opened $!; then
        report "speech failed: /dev/softsynth cannot be read"
    else
        # Every line the test sends comes back as a mark in the speech,
        # behind all that speakup was given before it.
        while read -r mark <&3; do
            echo " [[mark $mark]] " >/sys/accessibility/speakup/synth_direct
        done &
        echo " [[mark start]] " >/sys/accessibility/speakup/synth_direct
        report "speech ready"
        run_program "speech run exit status"
        report "speech run done"
    fi
fi
# The last screen stays for the test to read; QEMU is ended from outside.
while :; do sleep 3600; done
