// The window's file dialogs and its files going out: Save As (the recording as VCD), Export (the
// visible part as a PNG picture) and the prompt that keeps an unsaved capture from being lost.
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <cstddef>
#include <string>
#include <string_view>

#include "capture/vcd.h"
#include "fileinfo.h"
#include "readout.h"
#include "scopewindow.h"
#include "waveformview.h"

namespace scope {

namespace {

const QString kVcdFilter = QStringLiteral("VCD files (*.vcd);;All files (*)");

// A name the user gave without an extension gets the format's own.
QString WithExtension(QString path, const QString& extension) {
    if (QFileInfo(path).suffix().isEmpty()) {
        path += extension;
    }
    return path;
}

}  // namespace

bool ScopeWindow::saveFile(const QString& path) {
    try {
        if (foreign_) {
            // Another tool's file goes back as it came: its ticks, vectors and reals.
            capture::WriteRecording(recording_, path.toStdString());
        } else {
            // On the tick the capture itself would write, through a new file renamed over the old.
            trace_.timescaleNs = SaveTimescaleNs(trace_);
            capture::WriteVcd(trace_, path.toStdString());
        }
    } catch (const capture::VcdError& e) {
        report_(tr("Cannot save the recording"), QString::fromStdString(e.what()));
        return false;
    }
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - pinscope"));
    currentFile_ = path;
    unsaved_ = false;
    return true;
}

bool ScopeWindow::exportPng(const QString& path) {
    // A picture taken out of the window still says what it shows and over which time.
    const QPixmap diagram = view_->grab();
    const QString what = currentFile_.isEmpty() || unsaved_
                             ? tr("Capture of port %1").arg(base_->value())
                             : QFileInfo(currentFile_).fileName();
    const TimeView& shown = view_->timeView();
    const QString title = QString::fromStdString(
        ExportTitle(what.toStdString(), shown.StartNs(), shown.EndNs(), view_->tickScale()));
    const int titleHeight = QFontMetrics(font()).height() + 8;
    const qreal ratio = diagram.devicePixelRatio();
    QPixmap picture(diagram.width(), diagram.height() + qRound(titleHeight * ratio));
    picture.setDevicePixelRatio(ratio);
    picture.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&picture);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(6, 0, view_->width() - 12, titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawPixmap(0, titleHeight, diagram);
    }
    // Encoded in memory and written as Save As writes, so the file is reached by the same rules:
    // no link followed on the way, no file of another user's written, replaced in one step.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        report_(tr("Cannot export the picture"),
                tr("Cannot write %1: the picture could not be encoded as PNG, which takes "
                   "memory that grows with the window. Make the window smaller and export again.")
                    .arg(path));
        return false;
    }
    try {
        capture::OutputFile file(path.toStdString());
        file.Write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        file.Commit();
    } catch (const capture::VcdError& e) {
        report_(tr("Cannot export the picture"),
                QString::fromStdString(e.what()) +
                    tr("\n\nChoose a folder you may write to, or another name."));
        return false;
    }
    return true;
}

QString ScopeWindow::dialogFolder() const {
    return currentFile_.isEmpty() ? QString() : QFileInfo(currentFile_).absolutePath();
}

void ScopeWindow::askOpen() {
    if (!keepOrDiscardUnsaved(Replacing::Open)) {
        return;
    }
    const QString path = chooseFile_({false, tr("Open a capture"), dialogFolder(), kVcdFilter});
    if (!path.isEmpty()) {
        beginOpen(path);
    }
}

bool ScopeWindow::askSave() {
    const QString path = chooseFile_({true, tr("Save the recording"), dialogFolder(), kVcdFilter});
    return !path.isEmpty() && saveFile(WithExtension(path, QStringLiteral(".vcd")));
}

bool ScopeWindow::askExport() {
    const QString path = chooseFile_({true, tr("Export the visible part"), dialogFolder(),
                                      QStringLiteral("PNG pictures (*.png)")});
    return !path.isEmpty() && exportPng(WithExtension(path, QStringLiteral(".png")));
}

bool ScopeWindow::keepOrDiscardUnsaved(Replacing by) {
    if (!unsaved_) {
        return true;
    }
    QString question;
    switch (by) {
        case Replacing::Quit:
            question = tr("The capture of port %1 is not saved. Save it before pinscope closes?");
            break;
        case Replacing::Open:
            question =
                tr("The capture of port %1 is not saved. Save it before another file is opened in "
                   "its place?");
            break;
        case Replacing::NewCapture:
            question = tr(
                "The capture of port %1 is not saved. Save it before a new capture replaces it?");
            break;
    }
    QMessageBox box(QMessageBox::Question, tr("Unsaved capture"), question.arg(base_->value()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("unsavedPrompt"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save:
            return askSave();
        case QMessageBox::Discard:
            unsaved_ = false;
            return true;
        default:
            return false;
    }
}

}  // namespace scope
