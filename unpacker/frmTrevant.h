// Trevant: a window that opens a package file, lists the files in it, extracts one into a
// destination folder and removes the extracted copy again.
//
// Classes and data flow:
// - frmTrevant (this file) is the only window. It passes texts from its boxes and list to
//   clsUnPackage and shows the results; it holds no logic of its own.
// - unpacker::clsUnPackage (clsUnPackage.h) reads the package and copies and deletes files.
// - Messages go through a MessagePresenter: by default a modal box titled "Trevant" with one OK
//   button; tests put a recorder in its place so nothing blocks.
//
// The user's home folder stands for the drive root of the window's defaults: the destination box
// starts with that folder and a trailing "/", and the package read before the first
// "Initialise Package" is "Package.pac" in that folder.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "unpackage/clsUnPackage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace unpacker {

class frmTrevant : public QWidget {
    Q_OBJECT

public:
    // Shows one message and returns when the user has closed it.
    using MessagePresenter =
        std::function<void(QWidget* parent, const QString& text, QMessageBox::Icon icon)>;

    // homeFolder stands for the drive root; it is only read to build the default paths.
    explicit frmTrevant(const QString& homeFolder, QWidget* parent = nullptr);
    ~frmTrevant() override;

    void setMessagePresenter(MessagePresenter presenter);

    // The default presenter: a modal box with the title "Trevant" and one OK button, showing the
    // text as plain text.
    static void ShowMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon);

private slots:
    void cmdInit_Click();
    void cmdExtract_Click();
    void cmdKill_Click();

private:
    void createControls();
    void arrangeTabOrder();
    void Form_Load();
    void centreOnScreen();
    QString selectedName() const;
    std::string selectedNameBytes() const;

    QString homeFolder_;
    MessagePresenter presenter_;
    std::unique_ptr<clsUnPackage> objPackage;

    QPushButton* cmdExtract = nullptr;
    QPushButton* cmdInit = nullptr;
    QPushButton* cmdKill = nullptr;
    QLabel* lblFiles = nullptr;
    QComboBox* cboFiles = nullptr;
    QLabel* lblFile = nullptr;
    QLineEdit* txtPackage = nullptr;
    QLabel* lblPackage = nullptr;
    QLineEdit* txtDest = nullptr;
    QLabel* lblDest = nullptr;
};

}  // namespace unpacker
