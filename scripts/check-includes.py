#!/usr/bin/env python3
"""Checks the program's include graph: no file includes a file of a layer it may
not depend on, and no two parts depend on each other, directly or round a loop.

A part is a header and its source file together (gui/WindowCtrl.h and
gui/WindowCtrl.cpp); a source file without a header of its name (the main
window's DaemonRunner.cpp) is a part of its own. The layers, from the ground up:

  platform      the seams to the outside world that need no window
  platform-gui  the seams whose real implementations are widgets
  core          everything that is not a window (no Qt Widgets)
  gui           the windows and their controls
  app           the application object, its menus, tray and dock menus

A third rule keeps the main window's controls its own: no file outside gui/
(app/, core/, platform/ and main.cpp) names one of them as a member (w->FieldPorta).
The controls are the pointer members of WindowCtrl in gui/WindowCtrl.h.

A fourth rule keeps the windows the application object's to hold: no file of
app/ and no main.cpp calls a window's static accessor (existing() or
instance() of a class declared in gui/); the application object reaches its
windows through what it holds (OrvantaApp::mainWindow()) and their named
operations. Within gui/, only the main window's own files (MAIN_WINDOW_FILES)
call WindowCtrl::existing() or WindowCtrl::instance(): the other windows are
given what they need when they are made, or read it of the application
object (Host()). And the application's objects stay typed: there is no
platform/AppRegistry.h, and the files of their accessors (Config(), Host(),
App()) hold no void*.

With --dot the graph of the parts is written in Graphviz's dot language.
Exit status 0 when the graph keeps the rules, 1 when it does not.
"""
import argparse
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

# The platform/ files of the upper half; every other platform/ file is the lower one.
PLATFORM_GUI = {
    'platform/Dialogs.cpp', 'platform/Dock.cpp', 'platform/Tray.cpp', 'platform/PlatformGui.cpp',
    'platform/Fonts.h', 'platform/Labels.h', 'platform/RevealOrTell.cpp', 'platform/RevealOrTell.h',
    'platform/Style.cpp', 'platform/Style.h',
}

# What each layer may include.
ALLOWED = {
    'platform': {'platform'},
    'platform-gui': {'platform', 'platform-gui'},
    'core': {'platform', 'core'},
    'gui': {'platform', 'platform-gui', 'core', 'gui'},
    'app': {'platform', 'platform-gui', 'core', 'gui', 'app'},
}

FOLDERS = ['platform', 'core', 'gui', 'app']
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    folder = path.split('/', 1)[0]
    if folder == 'platform':
        return 'platform-gui' if path in PLATFORM_GUI else 'platform'
    return folder if folder in ALLOWED else None


def part_of(path):
    return os.path.splitext(path)[0]


def program_files(root):
    files = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith(('.h', '.cpp')):
                files.append(folder + '/' + name)
    return files


def includes_of(root, path):
    with open(os.path.join(root, path), encoding='utf-8') as f:
        text = f.read()
    return [i for i in INCLUDE.findall(text) if layer_of(i) is not None]


def strongly_connected(graph):
    """Tarjan's algorithm, iteratively; yields each component of more than one part."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in graph:
                    continue
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


# The main window's pointer members that are not its controls.
NOT_CONTROLS = {'MyShell'}
POINTER_MEMBER = re.compile(r'^\s+[\w:]+\s*\*\s*(\w+)\s*=\s*nullptr\s*;', re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def main_window_controls(root):
    """The names of the main window's controls, from its class in gui/WindowCtrl.h."""
    path = os.path.join(root, 'gui', 'WindowCtrl.h')
    if not os.path.exists(path):
        return set()
    with open(path, encoding='utf-8') as f:
        text = f.read()
    start = text.find('class WindowCtrl ')
    end = text.find('\n};', start)
    if start < 0 or end < 0:
        return set()
    names = set(POINTER_MEMBER.findall(text[start:end]))
    return {n for n in names if not n.startswith(('m_', 's_')) and n not in NOT_CONTROLS}


def control_uses(root, controls):
    """Where a file outside gui/ names a control of the main window as a member."""
    if not controls:
        return []
    use = re.compile(r'(?:->|\.)\s*(' + '|'.join(sorted(controls)) + r')\b')
    outside = [p for p in program_files(root) if not p.startswith('gui/')]
    if os.path.exists(os.path.join(root, 'main.cpp')):
        outside.append('main.cpp')
    problems = []
    for path in outside:
        with open(os.path.join(root, path), encoding='utf-8') as f:
            text = COMMENT.sub('', f.read())
        for name in sorted(set(use.findall(text))):
            problems.append(f'{path}: names the main window\'s control {name}, which only gui/ may touch')
    return problems


GUI_CLASS = re.compile(r'^\s*class\s+(\w+)\s*(?:final\s*)?[:{]', re.M)
# The files of the application's objects and their accessors.
OBJECT_FILES = ['core/AppConfig.h', 'core/AppConfig.cpp', 'gui/AppHost.h', 'gui/AppHost.cpp', 'app/App.h',
                'app/App.cpp']
UNTYPED = re.compile(r'\bvoid\s*\*')


def gui_classes(root):
    """The classes declared in the headers of gui/."""
    names = set()
    folder = os.path.join(root, 'gui')
    if not os.path.isdir(folder):
        return names
    for name in sorted(os.listdir(folder)):
        if name.endswith('.h'):
            with open(os.path.join(folder, name), encoding='utf-8') as f:
                names.update(GUI_CLASS.findall(COMMENT.sub('', f.read())))
    return names


def window_accessor_calls(root):
    """Where a file of app/ or main.cpp calls a static accessor of a class of gui/."""
    classes = gui_classes(root)
    if not classes:
        return []
    call = re.compile(r'\b(' + '|'.join(sorted(classes)) + r')\s*::\s*(existing|instance)\s*\(')
    files = [p for p in program_files(root) if p.startswith('app/')]
    if os.path.exists(os.path.join(root, 'main.cpp')):
        files.append('main.cpp')
    problems = []
    for path in files:
        with open(os.path.join(root, path), encoding='utf-8') as f:
            text = COMMENT.sub('', f.read())
        for cls, accessor in sorted(set(call.findall(text))):
            problems.append(f'{path}: calls {cls}::{accessor}(); the application object reaches its windows '
                            'through what it holds')
    return problems


# The main window's own files: its class, and its pieces kept in files of their own.
MAIN_WINDOW_FILES = {
    'gui/WindowCtrl.h', 'gui/WindowCtrl.cpp', 'gui/OptionControls.cpp', 'gui/OptionRules.cpp',
    'gui/DaemonRunner.cpp', 'gui/BackgroundCheck.cpp', 'gui/PluginList.h', 'gui/PluginList.cpp',
}


def main_window_reached_from_gui(root):
    """Where a file of gui/ other than the main window's own calls its static accessor."""
    call = re.compile(r'\bWindowCtrl\s*::\s*(existing|instance)\s*\(')
    problems = []
    for path in program_files(root):
        if not path.startswith('gui/') or path in MAIN_WINDOW_FILES:
            continue
        with open(os.path.join(root, path), encoding='utf-8') as f:
            text = COMMENT.sub('', f.read())
        for accessor in sorted(set(call.findall(text))):
            problems.append(f'{path}: calls WindowCtrl::{accessor}(); a window is given what it needs when it '
                            'is made, or reads it of the application object')
    return problems


def untyped_registry(root):
    """An untyped registry of the application's objects, back again."""
    problems = []
    if os.path.exists(os.path.join(root, 'platform', 'AppRegistry.h')):
        problems.append('platform/AppRegistry.h: the application\'s objects are reached through typed '
                        'accessors, not a registry of untyped places')
    for path in OBJECT_FILES:
        full = os.path.join(root, path)
        if not os.path.exists(full):
            continue
        with open(full, encoding='utf-8') as f:
            if UNTYPED.search(COMMENT.sub('', f.read())):
                problems.append(f'{path}: holds a void*; the application\'s objects are kept as their own types')
    return problems


def check(root):
    problems = []
    graph = {}
    files = program_files(root)
    known = set(files)
    for path in files:
        layer = layer_of(path)
        part = part_of(path)
        graph.setdefault(part, set())
        for inc in includes_of(root, path):
            if inc not in known:
                problems.append(f'{path}: includes {inc}, which does not exist')
                continue
            target = layer_of(inc)
            if target not in ALLOWED[layer]:
                problems.append(f'{path} ({layer}) includes {inc} ({target}): an include upward')
            if part_of(inc) != part:
                graph[part].add(part_of(inc))
    for component in strongly_connected(graph):
        problems.append('parts that depend on each other: ' + ' -> '.join(loop_in(graph, component)))
    controls = main_window_controls(root)
    if not controls and os.path.exists(os.path.join(root, 'gui', 'WindowCtrl.h')):
        # The rule would hold of anything: its list of names has gone.
        problems.append('gui/WindowCtrl.h: no controls of the main window found (pointer members set to nullptr)')
    problems += control_uses(root, controls)
    problems += window_accessor_calls(root)
    problems += main_window_reached_from_gui(root)
    problems += untyped_registry(root)
    return graph, problems


def loop_in(graph, component):
    """One loop through the first part of a strongly connected component."""
    start, members = component[0], set(component)
    paths, seen = [[start]], {start}
    while paths:
        path = paths.pop(0)
        for nxt in sorted(graph[path[-1]] & members):
            if nxt == start:
                return path + [start]
            if nxt not in seen:
                seen.add(nxt)
                paths.append(path + [nxt])
    return component + [start]


def write_dot(graph, out):
    out.write('digraph includes {\n  rankdir=BT;\n')
    for part in sorted(graph):
        for target in sorted(graph[part]):
            out.write(f'  "{part}" -> "{target}";\n')
    out.write('}\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=ROOT, help='the source tree (default: this script\'s)')
    parser.add_argument('--dot', action='store_true', help='write the graph of the parts in dot')
    args = parser.parse_args()
    graph, problems = check(args.root)
    if args.dot:
        write_dot(graph, sys.stdout)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    if not args.dot:
        print(f'{len(graph)} parts: no include upward, no parts that depend on each other, '
              'no main-window control named outside gui/, no window accessor called from app/, '
              'no main window reached from the other windows, no untyped registry.')
    return 0


if __name__ == '__main__':
    sys.exit(main())
