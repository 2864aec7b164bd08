// How Form1 tells the user about a failure: a message box titled "Pinlark v1.0" with an OK button.
// An interface so that window tests can see the reports without a box blocking them.
#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace pinlark {

inline constexpr const char* kProgramTitle = "Pinlark v1.0";

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // Shows the text and returns at once; the report counts as showing until the user closes it.
    virtual void report(const QString& text) = 0;
    virtual bool showing() const = 0;
    // Shows the text and returns when the user has closed it.
    virtual void reportAndWait(const QString& text) = 0;
};

// Message boxes over the given window. report() opens one modeless box and returns; while it
// shows, a further report replaces its text instead of stacking a second box, and the window
// stays usable, so a port that fails on every tick never keeps the user from changing the port
// or leaving. reportAndWait() is modal and blocks.
class MessageBoxReporter : public ErrorReporter {
public:
    void setWindow(QWidget* window) { window_ = window; }
    void report(const QString& text) override;
    bool showing() const override;
    void reportAndWait(const QString& text) override;

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> box_;
};

}  // namespace pinlark
