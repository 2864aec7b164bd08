// ctlhost, a control test container.
//
//   HostWindow   the window: chooser of registered controls, the design view (the control's own
//                drawing), the property list, the methods, the Properties verb, save and load
//   DesignView   paints the control through ControlSite::Draw
//   ControlSite  (ControlSite.h) everything the window does to the control, without Qt
#pragma once

#include <QMainWindow>

#include "ControlSite.h"
#include "base/status.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

class DesignView;

class HostWindow : public QMainWindow {
    Q_OBJECT

public:
    HostWindow();

private slots:
    void createControl();
    void setProperty();
    void invokeMethod();
    void showProperties();
    void saveState();
    void loadState();

private:
    void createWidgets();
    void fillChooser();
    void refresh();
    void report(const base::Status& status, const QString& done);

    ctlhost::ControlSite site_;
    QComboBox* cboControl_ = nullptr;
    DesignView* view_ = nullptr;
    QTableWidget* tblProperties_ = nullptr;
    QLineEdit* txtValue_ = nullptr;
    QListWidget* lstMethods_ = nullptr;
    QLineEdit* txtStateFile_ = nullptr;
    QLabel* lblStatus_ = nullptr;
};
