"""Ends a test server when the test that started it is gone, so that a crashed test does not leave a
server behind holding the test runner's output open."""
import os
import threading
import time


def exit_with_parent():
    parent = os.getppid()

    def watch():
        while True:
            time.sleep(0.5)
            if os.getppid() != parent:
                os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
