#pragma once

#include <UserPrompts.h>

#include <QStringList>

namespace qmtest {

// Answers every question as told and keeps what it was asked and warned about.
class ScriptedPrompts : public VelkorGUI::UserPrompts {
public:
    void warning(QWidget *, const QString &, const QString &text) override { warnings << text; }
    void information(QWidget *, const QString &, const QString &) override {}
    bool confirm(QWidget *, const QString &, const QString &text, const QString &) override
    {
        questions << text;
        return answer;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    bool answer = false;
    QStringList questions;
    QStringList warnings;
};

} // namespace qmtest
