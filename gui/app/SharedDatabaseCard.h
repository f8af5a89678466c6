#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace VelkorGUI {

// The settings page's card for the shared history database: its address, a test that says
// what the database holds (or why it cannot be reached), and whether it is in use. The
// test runs on a pool thread; everything else here on the GUI thread.
class SharedDatabaseCard : public QWidget {
    Q_OBJECT

public:
    explicit SharedDatabaseCard(QWidget *parent = nullptr);
    ~SharedDatabaseCard() override;

    // Shows the stored address without announcing it.
    void setSharedDatabase(const QString &url);
    QString sharedDatabase() const { return saved; }
    // How the history uses the database right now, one plain line ("In use", "Not answering…").
    void setStatus(const QString &text);
    QString status() const;
    QString testResult() const;
    QLineEdit *addressEdit() const { return address; }
    QPushButton *testButton() const { return test; }
    QPushButton *saveButton() const { return save; }
    // Below the test result, in the order added: more about the database (its collectors).
    void addDetail(QWidget *widget);

signals:
    // A new address was saved; empty: none, the history stays on this computer.
    void sharedDatabaseChanged(const QString &url);
    void testFinished(bool connected, const QString &text);

public slots:
    void runTest();
    void saveAddress();

private:
    void showResult(bool good, const QString &text);
    void updateButtons();

    QLineEdit *address;
    QPushButton *test;
    QPushButton *save;
    QLabel *result;
    QLabel *state;
    QVBoxLayout *details;
    QString saved;
    bool testing = false;
};

} // namespace VelkorGUI
