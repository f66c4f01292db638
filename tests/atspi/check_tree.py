#!/usr/bin/python3
"""What a screen reader gets from the real program, through AT-SPI.

Starts the launcher with a PDF on its command line, under the xcb platform with Qt's
accessibility bridge on, and reads the AT-SPI tree of the main window, then (after pressing
Convert with an output of the PDF already on disk) of the conversion dialog and of the
overwrite prompt. Every control a person can use must be listed with a role (not "filler"),
with a name, and a button with an action that presses it. On failure the whole tree of the
window is printed.

Run inside a D-Bus session (dbus-run-session) with DISPLAY set:
    check_tree.py APP_DIR PDF WORK_DIR
"""
import os
import subprocess
import sys
import time

import pyatspi

# Roles that say nothing about what a control is or does.
VAGUE_ROLES = {"filler", "unknown", "invalid", "panel", "redundant object"}
# Roles that are pressed, and the action names that press them.
PRESSED_ROLES = {"push button", "toggle button", "check box", "radio button", "menu item",
                 "check menu item", "radio menu item"}
PRESS_ACTIONS = {"press", "click", "activate", "toggle", "showmenu"}


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def extents_of(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)
    except NotImplementedError:
        return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def children_of(node):
    return [child for child in node if child is not None]


def describe(node):
    return "[%s] %r actions=%s" % (node.getRoleName(), node.name, actions_of(node))


def tree_text(node, depth=0):
    state = node.getState()
    flags = "".join(flag for flag, on in (
        (" showing", state.contains(pyatspi.STATE_SHOWING)),
        (" focusable", state.contains(pyatspi.STATE_FOCUSABLE)),
        (" enabled", state.contains(pyatspi.STATE_ENABLED))) if on)
    lines = ["  " * depth + describe(node) + " at %s%s" % (extents_of(node), flags)]
    for child in children_of(node):
        lines.append(tree_text(child, depth + 1))
    return "\n".join(lines)


def is_control(node):
    """A thing a person can use: it takes the focus or can be acted on, or it is a named
    leaf drawn without a role (a skinned button that says nothing about itself)."""
    actions = [a.lower() for a in actions_of(node)]
    if node.getState().contains(pyatspi.STATE_FOCUSABLE):
        return True
    if any(a != "setfocus" for a in actions):
        return True
    return node.getRoleName() in VAGUE_ROLES and node.name.strip() and not children_of(node)


def faults_of(window):
    faults = []

    def visit(node, path):
        if not showing(node):
            return
        here = path + [node.name or "[%s]" % node.getRoleName()]
        if is_control(node) and node.getRoleName() not in ("table column header",):
            role = node.getRoleName()
            where = " / ".join(here)
            if role in VAGUE_ROLES:
                faults.append("%s: role %r does not say what the control is" % (where, role))
            if not node.name.strip():
                faults.append("%s: a %s without a name" % (where, role))
            actions = {a.lower() for a in actions_of(node)}
            if role in PRESSED_ROLES and not actions & PRESS_ACTIONS:
                faults.append("%s: a %s that cannot be pressed (actions %s)"
                              % (where, role, sorted(actions)))
        for child in children_of(node):
            visit(child, here)

    visit(window, [])
    return faults


def windows_of(app):
    return [w for w in children_of(app) if showing(w)]


def texts_in(node):
    texts = [node.name]
    for child in children_of(node):
        texts.extend(texts_in(child))
    return texts


def wait_for(what, condition, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise TimeoutError("timed out waiting for " + what)


def find_app(pid):
    for app in children_of(pyatspi.Registry.getDesktop(0)):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            pass
    return None


def press(node):
    """Presses a control through its own action, or with the mouse where it has none."""
    action = None
    try:
        action = node.queryAction()
    except NotImplementedError:
        pass
    if action:
        for i in range(action.nActions):
            if action.getName(i).lower() in ("press", "click", "activate"):
                action.doAction(i)
                return
    x, y, width, height = extents_of(node)
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")


def find(node, predicate):
    if predicate(node):
        return node
    for child in children_of(node):
        found = find(child, predicate)
        if found:
            return found
    return None


def check(title, window, failures):
    faults = faults_of(window)
    # The window itself is announced by its role and title when it comes up.
    if window.getRoleName() in VAGUE_ROLES or not window.name.strip():
        faults.insert(0, "the window is announced as %s" % describe(window))
    print("%s: %d control faults" % (title, len(faults)))
    if faults:
        failures.append(title)
        for fault in faults:
            print("  " + fault)
        print("The whole tree of %s:" % title)
        print(tree_text(window))


def main():
    app_dir, pdf, work = sys.argv[1:4]
    home = os.path.join(work, "home")
    stem = os.path.splitext(os.path.basename(pdf))[0]
    # An output of the PDF's first page already on disk: Convert asks before replacing it.
    output = os.path.join(home, "Documents", "Glimmerhof Studio", "Ostrel PDF to JPEG", "Image",
                          stem)
    os.makedirs(output, exist_ok=True)
    for digits in (1, 2, 3):
        with open(os.path.join(output, "%s-%s.jpg" % (stem, "1".zfill(digits))), "wb") as f:
            f.write(b"kept")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    program = subprocess.Popen([os.path.join(app_dir, "Ostrel"), "-f", pdf], env=env,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "program.log"), "w"))
    failures = []
    app = None
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(program.pid))
        # The main window, once the start-up file is listed and the add-file dialog is gone.
        main_window = wait_for("the main window listing the PDF", lambda: next(
            (w for w in windows_of(app) if os.path.basename(pdf) in texts_in(w)
             and len(windows_of(app)) == 1), None))
        check("the main window", main_window, failures)

        convert = find(main_window, lambda n: n.name == "Convert" and showing(n)
                       and n.getRoleName() != "menu item")
        if not convert:
            print("no Convert control in the main window")
            print(tree_text(main_window))
            return 1
        press(convert)
        prompt = wait_for("the overwrite prompt", lambda: next(
            (w for w in windows_of(app)
             if any("exists, replace it?" in t for t in texts_in(w))), None))
        dialogs = [w for w in windows_of(app) if w not in (main_window, prompt)]
        if not dialogs:
            print("no conversion dialog beside the overwrite prompt; windows: %s"
                  % [describe(w) for w in windows_of(app)])
            failures.append("the conversion dialog")
        for dialog in dialogs:
            check("the conversion dialog", dialog, failures)
        check("the overwrite prompt", prompt, failures)
    except TimeoutError as error:
        print(error)
        with open(os.path.join(work, "program.log")) as log:
            print("The program said:\n" + log.read())
        for window in windows_of(app) if app else []:
            print(tree_text(window))
        return 1
    finally:
        program.kill()
        program.wait()
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    print("every control has a role, a name and, for buttons, a press action")
    return 0


if __name__ == "__main__":
    sys.exit(main())
