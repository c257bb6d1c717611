"""A real terminal for the tests: a tmux server of the test's own, one window
of 80 by 24 running a command, keys typed into it and its screen read back."""
import os
import subprocess
import time

import harness


class Terminal:
    def __init__(self, command, env=None):
        self.socket = f"conversor-test-{os.getpid()}"
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color",
                        **(env or {}))
        harness.at_timeout(self.close)
        self.tmux("new-session", "-d", "-x", "80", "-y", "24", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-L", self.socket, *args],
                              env=self.env, check=True, stdout=subprocess.PIPE,
                              timeout=20).stdout.decode("utf-8", errors="replace")

    def lines(self, history=False):
        extra = ["-S", "-"] if history else []
        text = self.tmux("capture-pane", "-p", *extra)
        return [line.rstrip() for line in text.split("\n")]

    def keys(self, *keys):
        """Presses keys by tmux's names: Enter, C-z."""
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_until(self, holds, what, seconds=10):
        """Polls the screen until holds(lines) is true. A screen is read while
        the program may still be writing it, so a check of one reading could
        see a prompt left from before a clear, or a half-drawn screen."""
        harness.waiting_for(what)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if holds(self.lines()):
                return True
            time.sleep(0.05)
        print(f"no {what}; the screen:\n" + "\n".join(self.lines()))
        return False

    def wait_for(self, text, seconds=10):
        return self.wait_until(lambda lines: any(text in line for line in lines),
                               f"{text!r} on the screen", seconds)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
