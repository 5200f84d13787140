#pragma once
// The tests' one way to a window's control: by its object name, which is the
// name the window's class gives it (controlNamed<QPushButton>(window, "BottoneOK")).
// The windows keep their controls private; the program itself reaches them
// only through each window's operations.
//
// A window's controls are the objects below it that are not inside another
// window: a window of its own (a dialog made with it as parent) or a drawer
// attached inside it (its controls are the drawer's). A control that is
// missing, named twice, or of another type than asked ends the test program
// with its name, instead of a null pointer failing somewhere later.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace orv {

namespace detail {

inline bool isOtherWindow(const QObject* object)
{
    if (object->inherits("orv::DrawerPanel"))
        return true;
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow();
}

inline void collectControls(const QObject* parent, const QString& name, QList<QObject*>& found)
{
    for (QObject* child : parent->children()) {
        if (isOtherWindow(child))
            continue;
        if (child->objectName() == name)
            found.append(child);
        collectControls(child, name, found);
    }
}

inline QByteArray describeWindow(const QObject* window)
{
    return QByteArray(window->metaObject()->className()) + " \"" + window->objectName().toUtf8() + '"';
}

} // namespace detail

template <class T>
T* controlNamed(const QObject* window, const char* name)
{
    if (!window)
        qFatal("control %s asked of no window", name);
    QList<QObject*> found;
    detail::collectControls(window, QString::fromLatin1(name), found);
    if (found.isEmpty())
        qFatal("%s has no control named %s", detail::describeWindow(window).constData(), name);
    if (found.size() > 1)
        qFatal("%s has %d controls named %s", detail::describeWindow(window).constData(), int(found.size()), name);
    T* typed = dynamic_cast<T*>(found.first());
    if (!typed)
        qFatal("%s's control %s is a %s, not the type asked for", detail::describeWindow(window).constData(), name,
               found.first()->metaObject()->className());
    return typed;
}

} // namespace orv
