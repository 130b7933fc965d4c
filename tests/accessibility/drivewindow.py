#!/usr/bin/env python3
"""Takes the real BREVANTO window from a template and a list to the exported
files, as a person who cannot use a mouse does.

--mode reader: as a screen reader does, through the accessibility tree
(AT-SPI): every control found by its role and name, pressed through its
action, the file dialogs' name field filled through its editable text.

--mode keys: key presses only (xdotool key and type): Esc, Tab, Space,
Enter, Alt+S, Ctrl+G. Where the focus stands is read as a screen reader
announces it, from the accessibility tree.

Exits 0 when the certificates, their PDFs, Certificados.pdf and
Certificados.zip are all there, 77 (skipped) when a tool is missing, and 1
with the reason otherwise.
"""

import argparse
import atexit
import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

SKIPPED = 77

# A list with an accent and a repeated surname, as lists are.
LIST = ("Nombre,Apellidos,Correo\n"
        "Ana,Ruiz,ana@example.org\n"
        "Begoña,Núñez,bego@example.org\n"
        "Luis,Paz,luis@example.org\n")
CERTIFICATES = ["Certificado_Ana_Ruiz", "Certificado_Begona_Nunez", "Certificado_Luis_Paz"]

# The labels of Qt's own file dialog, in Spanish.
FILE_LABEL = "Nombre de fichero:"
FOLDER_LABEL = "Directorio:"


class Failure(Exception):
    pass


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIPPED)


def write_png(path, width, height, rgb):
    """A plain template, written by the standard library alone."""
    row = b"\x00" + bytes(rgb) * width
    data = zlib.compress(row * height, 6)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", data))
        out.write(chunk(b"IEND", b""))


def wait_for(what, check, timeout=60.0):
    deadline = time.monotonic() + timeout
    while True:
        found = check()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.1)


class Xvfb:
    """An X server on a free display, as it names it (-displayfd).

    Two servers started at the same moment can pick the same display (the
    package suite starts one beside these), so the servers of the tests start
    one at a time, and a display counts only once a client has reached it."""

    def __init__(self):
        with open("/tmp/brevanto-xvfb.lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for _ in range(4):
                if self._start():
                    return
                self.stop()
        raise Failure("no X server answered")

    def _start(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x900x24", "-nolisten",
             "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    return False
                number += byte
        self.display = ":" + number.decode().strip()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                try:
                    client.connect("/tmp/.X11-unix/X" + number.decode().strip())
                    return True
                except OSError:
                    time.sleep(0.1)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Window:
    """The running program and what AT-SPI shows of it."""

    def __init__(self, program, folder, display):
        import pyatspi
        self.pyatspi = pyatspi
        self.environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "DISPLAY": display,
            "HOME": os.path.join(folder, "home"),
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "runtime"),
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_CACHE_HOME": os.path.join(folder, "cache"),
            # The single-instance lock and socket live here: another run
            # beside this one is another user's program.
            "TMPDIR": os.path.join(folder, "tmp"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "LANG": "C.UTF-8",
        }
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                     "XDG_CACHE_HOME", "TMPDIR"):
            os.makedirs(self.environment[name], mode=0o700, exist_ok=True)
        self.work = os.path.join(folder, "trabajo")
        os.makedirs(self.work)
        self.log = open(os.path.join(folder, "brevanto.log"), "w+")
        self.process = subprocess.Popen([program], cwd=self.work, env=self.environment,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.app = wait_for("the program on the accessibility bus", self._find_app)
        # Every question asked afresh: without event listeners, a cached
        # state would still show a dialog that has closed.
        from gi.repository import Atspi
        self.app.set_cache_mask(Atspi.Cache.NONE)
        self.app.clear_cache()

    def _find_app(self):
        self.running()
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def running(self):
        if self.process.poll() is not None:
            self.log.seek(0)
            raise Failure("the program ended with status %d: %s" %
                          (self.process.returncode, self.log.read()))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()

    def showing(self, role, name=None, within=None):
        """Every control on screen of that role (and name)."""
        self.running()
        found = []

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                states = node.getState()
                if not states.contains(self.pyatspi.STATE_SHOWING) and depth > 1:
                    return
                if (role is None or node.getRole() == role) and (name is None or
                                                                 node.name == name):
                    found.append(node)
                children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:
                return
            for child in children:
                walk(child, depth + 1)

        walk(within or self.app, 0)
        return found

    def one(self, role, name, within=None, timeout=60.0, enabled=True):
        def look():
            for node in self.showing(role, name, within):
                if not enabled or node.getState().contains(self.pyatspi.STATE_ENABLED):
                    return node
            return None

        try:
            return wait_for("%s \"%s\"" % (role, name), look, timeout)
        except Failure as failure:
            shown = [n.name for n in self.showing(role, within=within)]
            raise Failure("%s; on screen: %s" % (failure, shown))

    def dialog(self, timeout=60.0):
        return wait_for("a dialog",
                        lambda: next(iter(self.showing(self.pyatspi.ROLE_DIALOG)), None), timeout)

    def no_dialog(self):
        return not self.showing(self.pyatspi.ROLE_DIALOG)

    def focused(self):
        """What a screen reader would announce: the control with the focus."""
        for top in [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]:
            try:
                if not top.getState().contains(self.pyatspi.STATE_ACTIVE):
                    continue
            except Exception:
                continue
            stack = [top]
            while stack:
                node = stack.pop()
                try:
                    states = node.getState()
                    if states.contains(self.pyatspi.STATE_FOCUSED):
                        return node
                    if node is top or states.contains(self.pyatspi.STATE_SHOWING):
                        stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
                except Exception:
                    continue
        return None

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        for wanted in ("press", "toggle", "click"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        raise Failure("%s offers no press: %s" % (node.name, names))

    def checked(self, node):
        return node.getState().contains(self.pyatspi.STATE_CHECKED)

    def gone(self, node):
        try:
            return not node.getState().contains(self.pyatspi.STATE_SHOWING)
        except Exception:
            return True


def name_field(window, dialog, label):
    """The dialog's field named after its label: "Nombre de fichero:" to open
    a file, "Directorio:" to choose a folder (the label reads the second for
    a moment while a file dialog sets itself up)."""
    def look():
        fields = [f for f in window.showing(window.pyatspi.ROLE_TEXT, label, within=dialog)
                  if f.getState().contains(window.pyatspi.STATE_EDITABLE)]
        return fields[0] if len(fields) == 1 else None

    return wait_for("the dialog's field \"%s\"" % label, look, 20)


def choose_in_dialog(window, path, label, button):
    """A Qt file dialog answered as a screen reader user does."""
    dialog = window.dialog()
    print("dialog \"%s\": %s" % (dialog.name, path), flush=True)
    field = name_field(window, dialog, label)
    field.queryEditableText().setTextContents(path)
    window.press(window.one(window.pyatspi.ROLE_PUSH_BUTTON, button, within=dialog))
    wait_for("the dialog to close", window.no_dialog, 20)


def leave(window, button, timeout=20):
    """Presses a button that leads off the page (or overlay) it is on."""
    window.press(button)
    wait_for("\"%s\" to lead on" % button.name, lambda: window.gone(button), timeout)


def run_reader(window, inputs, export):
    at = window.pyatspi
    # The welcome tutorial, then page 1.
    leave(window, window.one(at.ROLE_PUSH_BUTTON, "Comenzar"))
    window.press(window.one(at.ROLE_PUSH_BUTTON, "Cargar archivo..."))
    choose_in_dialog(window, os.path.join(inputs, "plantilla.png"), FILE_LABEL, "Abrir")
    leave(window, window.one(at.ROLE_PUSH_BUTTON, "Siguiente"))
    # Page 2: the list, read off the window's thread; "Siguiente" waits for it.
    window.press(window.one(at.ROLE_PUSH_BUTTON, "Cargar archivo..."))
    choose_in_dialog(window, os.path.join(inputs, "lista.csv"), FILE_LABEL, "Abrir")
    leave(window, window.one(at.ROLE_PUSH_BUTTON, "Siguiente"))
    # The design preview announces the field whose box is selected.
    wait_for("the design preview, named with its field", lambda: window.showing(
        None, "Vista previa del certificado, campo: nombre"), 20)
    leave(window, window.one(at.ROLE_PUSH_BUTTON, "GENERAR"), timeout=90)
    # The batch ends on page 4.
    for name in ("PDF para imprimir y enviar", "Guardar todo en un archivo ZIP"):
        box = window.one(at.ROLE_CHECK_BOX, name, timeout=90)
        if not window.checked(box):
            window.press(box)
        wait_for("\"%s\" ticked" % name, lambda: window.checked(box), 10)
    window.press(window.one(at.ROLE_PUSH_BUTTON, "GENERAR TODO"))
    choose_in_dialog(window, export, FOLDER_LABEL, "Seleccionar")


class Keys:
    """xdotool against the window that has the focus; no pointer moves."""

    def __init__(self, window):
        self.window = window
        self.environment = dict(window.environment)

    def _run(self, *arguments):
        subprocess.run(["xdotool"] + list(arguments), env=self.environment, check=True,
                       stdout=subprocess.DEVNULL)

    def focus_top(self):
        """Gives the input focus to the newest window, as a window manager
        would; this X server has none."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.window.process.pid)], env=self.environment,
                               capture_output=True, text=True).stdout.split()
        if found:
            self._run("windowfocus", "--sync", found[-1])
        return bool(found)

    def key(self, *names):
        print("key " + " ".join(names), flush=True)
        self._run("key", "--clearmodifiers", *names)

    def type(self, text):
        self._run("type", "--delay", "20", text)

    def tab_to(self, role, name, limit=60):
        """Tab until the focused control is the one asked for."""
        for _ in range(limit):
            node = self.window.focused()
            if node is not None and node.getRole() == role and node.name == name:
                print("focus on \"%s\"" % name, flush=True)
                return node
            self.key("Tab")
            time.sleep(0.05)
        raise Failure("Tab never reached \"%s\"" % name)


def focused_is(window, name):
    node = window.focused()
    return node is not None and node.name == name


def choose_by_keys(keys, window, path):
    dialog = window.dialog()
    wait_for("the dialog's window", keys.focus_top, 10)
    # The dialog opens with the focus on its file-name field.
    field = wait_for("the file-name field's focus", lambda: (
        lambda node: node if node is not None and node.getRole() == window.pyatspi.ROLE_TEXT
        else None)(window.focused()), 20)
    keys.type(path)
    text = field.queryText()
    wait_for("the typed path", lambda: text.getText(0, -1) == path, 20)
    keys.key("Return")
    # The completer's list, when it shows, takes the first Enter.
    try:
        wait_for("the dialog to close", lambda: window.gone(dialog), 3)
    except Failure:
        keys.key("Return")
        wait_for("the dialog to close", lambda: window.gone(dialog), 20)
    keys.focus_top()


def run_keys(window, inputs, export):
    at = window.pyatspi
    keys = Keys(window)
    wait_for("the window", keys.focus_top, 30)
    # Esc closes the welcome tutorial.
    tutorial = window.one(at.ROLE_PUSH_BUTTON, "Comenzar")
    keys.key("Escape")
    wait_for("the tutorial to close", lambda: window.gone(tutorial), 10)

    # The settings open with Enter on their side-bar button and close with
    # Esc, which gives the focus back to that button.
    keys.tab_to(at.ROLE_PUSH_BUTTON, "Información Técnica")
    keys.key("Return")
    wait_for("the settings' close button to take the focus",
             lambda: focused_is(window, "Cerrar Información Técnica"), 10)
    keys.key("Escape")
    wait_for("Esc to close the settings",
             lambda: focused_is(window, "Información Técnica"), 10)

    keys.tab_to(at.ROLE_PUSH_BUTTON, "Cargar archivo...")
    keys.key("space")
    choose_by_keys(keys, window, os.path.join(inputs, "plantilla.png"))
    window.one(at.ROLE_PUSH_BUTTON, "Siguiente")
    keys.key("alt+s")

    back = window.one(at.ROLE_PUSH_BUTTON, "Volver")
    keys.tab_to(at.ROLE_PUSH_BUTTON, "Cargar archivo...")
    keys.key("Return")
    choose_by_keys(keys, window, os.path.join(inputs, "lista.csv"))
    # "Siguiente" is enabled once the list is read. Alt+V goes back to page
    # 1 and Alt+S forward again, the list still there.
    window.one(at.ROLE_PUSH_BUTTON, "Siguiente")
    keys.key("alt+v")
    wait_for("Alt+V to lead back", lambda: window.gone(back), 10)
    window.one(at.ROLE_PUSH_BUTTON, "Siguiente")
    keys.key("alt+s")
    page2 = window.one(at.ROLE_PUSH_BUTTON, "Volver")
    window.one(at.ROLE_PUSH_BUTTON, "Siguiente")
    keys.key("alt+s")
    wait_for("page 3", lambda: window.gone(page2), 20)
    window.one(at.ROLE_PUSH_BUTTON, "GENERAR")
    keys.key("ctrl+g")

    for name in ("PDF para imprimir y enviar", "Guardar todo en un archivo ZIP"):
        window.one(at.ROLE_CHECK_BOX, name, timeout=90)
        box = keys.tab_to(at.ROLE_CHECK_BOX, name)
        if not window.checked(box):
            keys.key("space")
        wait_for("\"%s\" ticked" % name, lambda: window.checked(box), 10)
    keys.tab_to(at.ROLE_PUSH_BUTTON, "GENERAR TODO")
    keys.key("space")
    choose_by_keys(keys, window, export)


def check_files(work, export):
    """The batch's certificates in the working folder, and the export's
    archive with a JPEG and a PDF of each and the combined PDF."""
    wanted = sorted(name + ".jpg" for name in CERTIFICATES)
    certificates = lambda: sorted(f for f in os.listdir(work) if f.endswith(".jpg"))
    wait_for("the certificates", lambda: certificates() == wanted, 30)
    for name in wanted:
        with open(os.path.join(work, name), "rb") as jpeg:
            if jpeg.read(3) != b"\xff\xd8\xff":
                raise Failure(name + " is no JPEG")
    archive = os.path.join(export, "Certificados.zip")
    wait_for("Certificados.zip", lambda: os.path.exists(archive), 60)
    with zipfile.ZipFile(archive) as zipped:
        if zipped.testzip() is not None:
            raise Failure("Certificados.zip is damaged")
        entries = sorted(os.path.basename(n) for n in zipped.namelist())
        expected = sorted(wanted + [n + ".pdf" for n in CERTIFICATES] + ["Certificados.pdf"])
        missing = [n for n in expected if n not in entries]
        if missing:
            raise Failure("Certificados.zip lacks %s; it holds %s" % (missing, entries))
        for entry in zipped.namelist():
            head = zipped.open(entry).read(5)
            if entry.endswith(".pdf") and head != b"%PDF-":
                raise Failure(entry + " is no PDF")
            if entry.endswith(".jpg") and head[:3] != b"\xff\xd8\xff":
                raise Failure(entry + " is no JPEG")
    # Everything went into the archive, nothing loose beside it.
    loose = sorted(f for f in os.listdir(export) if not f.startswith("."))
    if loose != ["Certificados.zip"]:
        raise Failure("the export folder holds %s" % loose)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--mode", choices=("reader", "keys"), required=True)
    arguments = parser.parse_args()

    tools = ["Xvfb", "dbus-run-session"] + (["xdotool"] if arguments.mode == "keys" else [])
    for tool in tools:
        if shutil.which(tool) is None:
            skip(tool + " is not installed (scripts/setup.sh installs it)")
    # A session bus of its own, where the accessibility bus starts on demand.
    if "BREVANTO_OWN_SESSION" not in os.environ:
        # The accessibility bus puts its socket in the runtime folder: one of
        # its own, so that two runs side by side never meet.
        runtime = tempfile.mkdtemp(prefix="brevanto-a11y-runtime-")
        environment = dict(os.environ, BREVANTO_OWN_SESSION=runtime, XDG_RUNTIME_DIR=runtime)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable,
                                        os.path.abspath(__file__)] + sys.argv[1:], environment)

    atexit.register(shutil.rmtree, os.environ["BREVANTO_OWN_SESSION"], True)
    with tempfile.TemporaryDirectory(prefix="brevanto-a11y-") as folder:
        xvfb = Xvfb()
        os.environ["DISPLAY"] = xvfb.display
        try:
            import pyatspi  # noqa: F401 (needs the display and the bus above)
        except ImportError:
            xvfb.stop()
            skip("python3-pyatspi is not installed (scripts/setup.sh installs it)")
        inputs = os.path.join(folder, "documentos")
        export = os.path.join(folder, "exportado")
        os.makedirs(inputs)
        os.makedirs(export)
        write_png(os.path.join(inputs, "plantilla.png"), 1754, 1240, (246, 241, 230))
        with open(os.path.join(inputs, "lista.csv"), "w", encoding="utf-8") as out:
            out.write(LIST)
        window = None
        try:
            window = Window(arguments.program, folder, xvfb.display)
            (run_reader if arguments.mode == "reader" else run_keys)(window, inputs, export)
            check_files(window.work, export)
            window.running()
        except Failure as failure:
            print("FAIL: %s" % failure)
            if window is not None and window.process.poll() is None:
                window.log.seek(0)
                print(window.log.read()[-4000:])
            return 1
        finally:
            if window is not None:
                window.stop()
            xvfb.stop()
    print("PASS: %s" % arguments.mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
