// Opens one of pinlark's secondary windows on its own, for the end-to-end test and screenshots.
//
//   pinlark_dialogs_demo form4          prints "written <text>" for each write the dialog makes
//   pinlark_dialogs_demo form2 [port]   prints "lblPort <text>" when the dialog hides
//   pinlark_dialogs_demo form3          prints "hidden" when the window hides
//   pinlark_dialogs_demo about          prints "unloaded" or "hidden" when exec() returns
//
// Each run ends when its window hides; --stay keeps it running (for screenshots).
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <cstdio>
#include <functional>

#include "about.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "pinlarkicon.h"

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Calls `then` when the watched window hides.
class HideWatch : public QObject {
public:
    HideWatch(QWidget* window, std::function<void()> then) : then_(std::move(then)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            then_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> then_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: pinlark_dialogs_demo form2 [port] | form3 | form4 | about [--stay]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(pinlarkIcon());
    QStringList args = QApplication::arguments().mid(1);
    const bool stay = args.removeAll(QStringLiteral("--stay")) > 0;
    if (args.isEmpty()) {
        return usage();
    }
    const QString which = args.first();
    const auto finish = [stay] {
        if (!stay) {
            QApplication::quit();
        }
    };

    if (which == QLatin1String("about")) {
        QPointer<About> about = new About;
        about->exec();
        // OK deletes the window once control is back here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        say(about ? QStringLiteral("hidden") : QStringLiteral("unloaded"));
        if (stay) {
            return QApplication::exec();
        }
        delete about;
        return 0;
    }

    QLabel lblPort(args.value(1, QStringLiteral("888")));
    QDialog* dialog = nullptr;
    std::function<void()> onHide;
    if (which == QLatin1String("form4")) {
        dialog = new Form4([](const QString& text) { say(QStringLiteral("written ") + text); });
        onHide = finish;
    } else if (which == QLatin1String("form2")) {
        dialog = new Form2(&lblPort);
        onHide = [&lblPort, finish] {
            say(QStringLiteral("lblPort ") + lblPort.text());
            finish();
        };
    } else if (which == QLatin1String("form3")) {
        dialog = new Form3;
        onHide = [finish] {
            say(QStringLiteral("hidden"));
            finish();
        };
    } else {
        return usage();
    }
    HideWatch watch(dialog, onHide);
    dialog->show();
    const int rc = QApplication::exec();
    delete dialog;
    return rc;
}
