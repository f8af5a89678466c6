#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace VelkorGUI {

// The window's modal questions and notices, behind one seam so that something
// other than a blocking dialog can answer them.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // True when the user takes `acceptLabel`; anything else (cancel, close) is false.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &acceptLabel) = 0;
    // An empty string means the user cancelled. `defaultSuffix` (without the dot) is
    // added to a name typed without one, before the dialog asks about replacing a file.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath,
                                 const QString &filter, const QString &defaultSuffix) = 0;
    // A secret typed without echo; empty when the user cancelled. Not answered by default.
    virtual QString password(QWidget *parent, const QString &title, const QString &text)
    {
        (void)parent;
        (void)title;
        (void)text;
        return {};
    }
    // One line of text, `maxLength` characters at most; none when the user cancelled (an
    // empty line is an answer). Not answered by default.
    virtual std::optional<QString> text(QWidget *parent, const QString &title, const QString &label, int maxLength)
    {
        (void)parent;
        (void)title;
        (void)label;
        (void)maxLength;
        return std::nullopt;
    }
    // A file to read; empty when the user cancelled. Not answered by default.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &filter)
    {
        (void)parent;
        (void)caption;
        (void)filter;
        return {};
    }
};

// Message boxes and Qt's save-file dialog.
class DialogPrompts : public UserPrompts {
public:
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool confirm(QWidget *parent, const QString &title, const QString &text, const QString &acceptLabel) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &proposedPath, const QString &filter,
                         const QString &defaultSuffix) override;
    QString password(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> text(QWidget *parent, const QString &title, const QString &label, int maxLength) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override;
};

} // namespace VelkorGUI
