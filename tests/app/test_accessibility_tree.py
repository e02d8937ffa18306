#!/usr/bin/python3
"""The installed program's controls as a screen reader finds them: over AT-SPI, in a session
bus of the test's own (dbus-run-session), in English and in Korean. Every control on screen has
a name and a description in the window's language, and the skinned volume control is a slider
with its value and range."""

import os
import subprocess
import tempfile
import time
import unittest

import pyatspi

PROGRAM = os.environ["VELORINA_PROGRAM"]
CARD = os.environ["VELORINA_TEST_CARDS"] + "/long"
CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_CHECK_BOX,
            pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE,
            pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX}


def showing_controls(node, depth=0):
    """(role, name, description, node) of every control on screen under node."""
    if node is None or depth > 40:
        return
    try:
        role = node.getRole()
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # a node that went away while the tree was walked
        return
    if role in CONTROLS and showing:
        yield role, node.name or "", node.description or "", node
    for i in range(node.childCount):
        yield from showing_controls(node.getChildAtIndex(i), depth + 1)


def velorina_on_the_bus():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and "velorina" in (app.name or ""):
            return app
    return None


def has_hangul(text):
    return any("\uac00" <= c <= "\ud7a3" for c in text)


class AccessibilityTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The accessibility bus of this session; the program finds it through the session bus.
        cls.bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        time.sleep(1)

    @classmethod
    def tearDownClass(cls):
        cls.bus.terminate()
        cls.bus.wait()

    def start(self, language):
        """The installed program on the sample card, with a home of its own."""
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        env = dict(os.environ, HOME=home.name, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   VELORINA_MAP_PROBE="127.0.0.1:9")
        env.pop("XDG_CONFIG_HOME", None)
        return subprocess.Popen([PROGRAM, "--lang", language, CARD], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def controls(self):
        # The window with its panes, the list filled: the recordings' tree shows.
        deadline = time.monotonic() + 60
        controls = []
        while time.monotonic() < deadline:
            app = velorina_on_the_bus()
            controls = list(showing_controls(app)) if app is not None else []
            if any(role in (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE) for role, *_ in controls) \
                    and len(controls) > 25:
                break
            time.sleep(0.5)
        self.assertGreater(len(controls), 25, "the program's controls on the AT-SPI bus")
        return controls

    def test_every_control_on_screen_is_named_in_the_windows_language(self):
        for language in ("en", "ko"):
            with self.subTest(language=language):
                program = self.start(language)
                try:
                    controls = self.controls()
                    self.check(language, controls)
                finally:
                    program.kill()
                    program.wait()

    def check(self, language, controls):
        unnamed = [pyatspi.Role(role).value_nick for role, name, _, _ in controls
                   if not name.strip()]
        self.assertEqual(unnamed, [], "controls without a name")
        undescribed = [name for _, name, description, _ in controls if not description.strip()]
        self.assertEqual(undescribed, [], "controls without a description")
        texts = " ".join(name + " " + description for _, name, description, _ in controls)
        self.assertEqual(has_hangul(texts), language == "ko", texts)

        sliders = [(name, node) for role, name, _, node in controls
                   if role == pyatspi.ROLE_SLIDER]
        volume = [node for name, node in sliders if name in ("Volume", "볼륨", "음량", "소리")]
        self.assertEqual(len(volume), 1, [name for name, _ in sliders])
        value = volume[0].queryValue()
        self.assertEqual((value.minimumValue, value.maximumValue), (0, 100))
        self.assertTrue(0 <= value.currentValue <= 100)


if __name__ == "__main__":
    unittest.main()
