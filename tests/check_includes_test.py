#!/usr/bin/env python3
"""The include checker (scripts/check-includes.py) on tiny trees made for it:
each case writes a few files over a tree that keeps every rule and says which
problems the checker must report."""
import os
import runpy
import sys
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts', 'check-includes.py')
# The checker's functions, loaded from the script without running its main.
checker = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name='check_includes'))

# A tree that keeps every rule: a window in gui/ with its static accessors,
# used by gui/ itself, an application object that holds it, and a main window
# whose controls only gui/ names.
BASE = {
    'platform/Seam.h': '#pragma once\n',
    'core/AppConfig.h': '#pragma once\nclass AppConfig {};\nAppConfig& Config();\n',
    'core/AppConfig.cpp': '#include "core/AppConfig.h"\nnamespace { AppConfig* g_config = nullptr; }\n',
    'gui/WindowMain.h': '#pragma once\nclass WindowMain : public QWidget {\npublic:\n'
                        '    static WindowMain* instance();\n    static WindowMain* existing();\n};\n',
    'gui/WindowMain.cpp': '#include "gui/WindowMain.h"\nvoid f() { WindowMain::existing(); }\n',
    'app/App.h': '#pragma once\n#include "gui/WindowMain.h"\nclass App { WindowMain* mainWindow() const; };\n',
    'app/App.cpp': '#include "app/App.h"\nclass Once { public: static Once* instance(); };\n'
                   'void g() { Once::instance(); }\n',
    'main.cpp': '#include "app/App.h"\n// WindowMain::instance() was called here once.\n',
    'gui/WindowCtrl.h': '#pragma once\nclass WindowCtrl : public QWidget {\npublic:\n    void open();\n\nprivate:\n'
                        '    QLineEdit* FieldPorta = nullptr;\n    QCheckBox* CheckPorta = nullptr;\n'
                        '    Shell* MyShell = nullptr;\n    QTimer* m_poll = nullptr;\n};\n',
    'gui/WindowCtrl.cpp': '#include "gui/WindowCtrl.h"\nvoid WindowCtrl::open() { FieldPorta->clear(); }\n',
}

CASES = [
    # (what, files written over the base tree, the start of each problem expected)
    ('the base tree keeps every rule', {}, []),
    ('app/ looks the window up', {'app/Menus.cpp': 'void h() { WindowMain::existing()->show(); }\n'},
     ['app/Menus.cpp: calls WindowMain::existing()']),
    ('main.cpp makes the window through its accessor, qualified and spaced',
     {'main.cpp': 'int main() { orv::WindowMain :: instance (); }\n'}, ['main.cpp: calls WindowMain::instance()']),
    ('a gui class declared final', {'gui/Panel.h': '#pragma once\nclass Panel final : public QWidget {};\n',
                                    'app/Menus.cpp': 'void h() { Panel::instance(); }\n'},
     ['app/Menus.cpp: calls Panel::instance()']),
    ('the registry of untyped places back', {'platform/AppRegistry.h': '#pragma once\n'},
     ['platform/AppRegistry.h: ']),
    ('an accessor kept as void*', {'core/AppConfig.cpp': '#include "core/AppConfig.h"\nvoid* g_places[3];\n'},
     ['core/AppConfig.cpp: holds a void*']),
    ('void* named only in a comment', {'core/AppConfig.cpp': '#include "core/AppConfig.h"\n// not a void* here\n'},
     []),
    ('app/ names a control through a pointer', {'app/Menus.cpp': 'void h(WindowCtrl* w) { w->FieldPorta->clear(); }\n'},
     ['app/Menus.cpp: names the main window\'s control FieldPorta']),
    ('main.cpp names a control through a reference',
     {'main.cpp': 'int main() { WindowCtrl& w = window(); w . CheckPorta->setChecked(true); }\n'},
     ['main.cpp: names the main window\'s control CheckPorta']),
    ('core/ names what is not a control, and a control only in a comment',
     {'core/Poll.cpp': 'void p(Holder& h) { h.MyShell->run(); h.m_poll->stop(); /* w->FieldPorta */ }\n'}, []),
    ('a window of gui/ reaches into the main window',
     {'gui/WindowLog.cpp': 'void h() { if (WindowCtrl::existing()) place(); }\n'},
     ['gui/WindowLog.cpp: calls WindowCtrl::existing()']),
    ('the main window\'s own files reach it', {'gui/DaemonRunner.cpp': 'void h() { WindowCtrl::existing(); }\n',
                                              'gui/WindowCtrl.cpp': 'void h() { WindowCtrl::instance(); }\n'},
     []),
    ('the main window with no controls left to find',
     {'gui/WindowCtrl.h': '#pragma once\nclass WindowCtrl : public QWidget {\n    QLineEdit* FieldPorta;\n};\n',
      'app/Menus.cpp': 'void h(WindowCtrl* w) { w->FieldPorta->clear(); }\n'},
     ['gui/WindowCtrl.h: no controls of the main window found']),
]


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for what, files, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                for folder in checker.FOLDERS:
                    os.makedirs(os.path.join(root, folder))
                for path, text in {**BASE, **files}.items():
                    with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                        f.write(text)
                _, problems = checker.check(root)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, start in zip(sorted(problems), sorted(expected)):
                    self.assertTrue(problem.startswith(start), (problem, start))


if __name__ == '__main__':
    sys.exit(unittest.main())
