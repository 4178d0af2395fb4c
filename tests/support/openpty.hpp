#pragma once
// openpty and login_tty: <pty.h> and <utmp.h> in glibc and musl, <util.h> on
// macOS, NetBSD and OpenBSD, <libutil.h> on FreeBSD.

#if __has_include(<pty.h>)
#include <pty.h>
#include <utmp.h>
#elif __has_include(<util.h>)
#include <util.h>
#else
#include <libutil.h>
#endif
