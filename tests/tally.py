"""The checkers' one line a check ("ok: ..." or "FAIL: ..."), and the exit
status the checks add up to."""

failures = 0


def check(what, ok):
    global failures
    print(("ok: " if ok else "FAIL: ") + what)
    failures += 0 if ok else 1


def status():
    return 1 if failures else 0
