#!/bin/busybox sh
# The init of the small Linux system that linux_console_test boots in QEMU:
# runs the program on the first virtual console with TERM=linux, as a login
# there would, and reports on the serial line what the screen cannot show.
/bin/busybox --install -s /bin
mount -t devtmpfs devtmpfs /dev
mount -t proc proc /proc
report() { echo "tarvosian-test: $*" >/dev/ttyS0; }
modes() { stty -a </dev/tty1 | sed "s/^/tarvosian-test: $1: /" >/dev/ttyS0; }

# A virtual console exists once opened: the test switches to this one and back.
echo "tarvosian-test: the second console" >/dev/tty2
modes "modes before"
report "start"
# -c makes the console the program's controlling terminal, so that a key that
# would signal (Ctrl+C, Ctrl+Z, Ctrl+\) reaches it as it would after a login.
setsid -c sh -c 'TERM=linux /tarvosian; echo "tarvosian-test: exit status $?" >/dev/ttyS0' \
    </dev/tty1 >/dev/tty1 2>&1
modes "modes after"
report "done"
# The last screen stays for the test to read; QEMU is ended from outside.
while :; do sleep 3600; done
