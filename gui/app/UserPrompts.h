#pragma once

#include <QString>

class QWidget;

namespace VelkorGUI {

// The modal questions and notices of the window, behind one seam so that something
// other than a blocking dialog can answer them.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // True only when the user answered yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // An empty string means the user cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                                 const QString &filter) = 0;
};

// Message boxes and the platform's save-file dialog.
class DialogPrompts : public UserPrompts {
public:
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                         const QString &filter) override;
};

} // namespace VelkorGUI
