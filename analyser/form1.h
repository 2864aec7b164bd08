// Form1, pinlark's main window: a live picture of the printer port's 25 pins.
//
// How the pieces meet:
//   input    Timer1 (200 ms), clicks on the pin labels, the Toggle menu, typed characters, the
//            buttons cmdSet/cmdReset, the File and About menus, the close box, end of session
//   logic    refreshPort / toggleLine / setAllOutputs / pinForCharacter (refresh.h, commands.h)
//            and readStartupSettings / writeExitSettings (settings.h), all plain C++
//   ports    PortSet: Port1 (data), Port2 (status), Port3 (control); not owned by the window
//   display  the indicators Rec01..Rec25 and the labels lblData, lblStatus, lblControl
//
// The base address lives only as the text of lblPort; the displayed pin state only in the
// indicators. Commands never change the display; the next tick shows their effect.
//
// Failures of a refresh or a command go to the ErrorReporter; while a report shows, ticks wait.
// Every way out (E&xit, the close box, the end of the session) runs saveAndExit(), which writes
// the settings once and then calls endProgram.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "commands.h"
#include "dialogs/keys.h"
#include "port.h"
#include "refresh.h"
#include "reporter.h"
#include "settings.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class Form2;
class Form3;
class Form4;
class About;

namespace pinlark {
class ClickLabel;
class CommandButton;
class Indicator;
}  // namespace pinlark

class Form1 : public QMainWindow {
    Q_OBJECT

public:
    struct Environment {
        pinlark::PortSet ports;
        pinlark::SettingsStore& settings;
        pinlark::ErrorReporter& reporter;
        // Ends the program with the status as soon as control returns to the event loop; no
        // handler of any window runs after it.
        std::function<void(int status)> endProgram;
    };

    enum class ExitCause { User, EndOfSession };

    explicit Form1(Environment env, QWidget* parent = nullptr);
    ~Form1() override;

    // Form1's load: settings, position and size, lblPort, one refresh, then Timer1 runs.
    // Throws pinlark::SettingsError for a start-up setting that cannot be converted.
    void load();

    // The save flag: 1 writes position and port at exit.
    int16_t RegSaveSetting = 0;

    // The window's position in twips, as last set or as the window system moved it.
    float leftTwips() const;
    float topTwips() const;

public slots:
    // One port refresh; a failure is reported.
    void refresh();
    // What Timer1 runs: the refresh, unless a report of an earlier one is still showing.
    void Timer1Timer();
    // The one save-and-exit sequence. Runs at most once per window.
    void saveAndExit(ExitCause cause = ExitCause::User);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Display;

    void createConnector();
    void createRegisterLabels();
    void createButtons();
    void createMenus();
    void applySizeLock();
    void placeAt(float leftTwips, float topTwips);

    // lblPort's text in UTF-8 for the refresh; converted again only when the text changed, since
    // the refresh runs every 200 ms and the text rarely changes.
    const std::string& portText();
    void toggle(int pin);
    void typed(int code);
    void runCommand(const std::function<void()>& command);
    void toggleSaveSettings();
    void centreForm();
    void openChangePort();
    void openNumberEntry();
    void openPinReadOut();
    void openAbout();

    Environment env_;
    std::unique_ptr<Display> display_;
    pinlark::KeyRepeats repeats_;
    bool exiting_ = false;
    float left_ = 0;
    float top_ = 0;

    QWidget* client_ = nullptr;
    std::array<pinlark::Indicator*, 26> rec_{};  // by pin number; [0] unused
    QLabel* lblData = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblControl = nullptr;
    QLabel* Label47 = nullptr;
    QLabel* lblPort = nullptr;
    pinlark::CommandButton* cmdSet = nullptr;
    pinlark::CommandButton* cmdReset = nullptr;
    QTimer* Timer1 = nullptr;
    QAction* mnuFileSaveSettings = nullptr;

    QString portTextFrom_;
    std::string portText_;

    QPointer<Form2> form2_;
    QPointer<Form3> form3_;
    QPointer<Form4> form4_;
    QPointer<About> about_;
};
