/*
 * Builds the test container's window and turns its buttons into calls on one ControlSite. A slot
 * reads its input from the widgets, calls site_, shows the outcome in the status label through
 * report and, except after saving, rebuilds the lists through refresh. The member ids travel in
 * the list items' user data, from refresh to the slots that set a property or invoke a method. The
 * design view shares the same site by pointer and draws from it whenever it repaints, so control
 * state is not copied into the view.
 */
#include "HostWindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ole/view.h"

// Shows the control at design time: whatever its OnDraw paints over the whole view.
class DesignView : public QWidget {
public:
    // The site belongs to the window and is only borrowed; it is used while painting and at no
    // other time.
    DesignView(ctlhost::ControlSite* site, QWidget* parent) : QWidget(parent), site_(site) {
        setObjectName(QStringLiteral("designView"));
        setMinimumSize(96, 88);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        // Checked here so that an empty container reads "No control" and not the drawing error
        // that Draw would answer.
        if (!site_->HasControl()) {
            painter.drawText(rect(), Qt::AlignCenter, tr("No control"));
            return;
        }
        // The control gets the whole widget as its bounds, in widget coordinates from 0,0, so it
        // is drawn to fit whatever size the layout gives the view.
        const RECTL bounds{0, 0, width(), height()};
        const base::Status drawn = site_->Draw(ole::HdcFromPainter(&painter), bounds);
        // The message is painted over the background, and over anything the control drew before it
        // failed. It goes here and not to the status label, which keeps the result of the user's
        // last action.
        if (!drawn.IsOk()) {
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                             QString::fromStdString(drawn.Message()));
        }
    }

private:
    ctlhost::ControlSite* site_;
};

// The widgets must exist first, because the other two calls use their pointers. With no control
// yet, refresh only empties the lists; it leaves the status label alone, so a message from
// fillChooser stays visible.
HostWindow::HostWindow() {
    createWidgets();
    fillChooser();
    refresh();
}

// Creates the widgets, lays them out in a grid and then connects the signals. Qt's parent
// ownership frees all of them with the window, so the member pointers are never deleted by hand.
// Only widgets that later code reads or writes are kept as members; the buttons are needed just
// for their connections.
void HostWindow::createWidgets() {
    setWindowTitle(tr("Control Test Container"));
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);

    auto* top = new QHBoxLayout;
    auto* lblControl = new QLabel(tr("Con&trol:"), central);
    cboControl_ = new QComboBox(central);
    cboControl_->setObjectName(QStringLiteral("cboControl"));
    // Editable, so that a ProgID or a class id in braces can be typed even if the registry list
    // does not offer it. createControl reads the text and not the selected entry.
    cboControl_->setEditable(true);
    cboControl_->setMinimumWidth(260);
    lblControl->setBuddy(cboControl_);
    auto* cmdCreate = new QPushButton(tr("&Create"), central);
    cmdCreate->setObjectName(QStringLiteral("cmdCreate"));
    top->addWidget(lblControl);
    top->addWidget(cboControl_, 1);
    top->addWidget(cmdCreate);
    grid->addLayout(top, 0, 0, 1, 2);

    auto* viewBox = new QGroupBox(tr("Design view"), central);
    auto* viewLayout = new QVBoxLayout(viewBox);
    // The view receives the address of the window's own site_, so a control created later shows up
    // without telling the view about it.
    view_ = new DesignView(&site_, viewBox);
    viewLayout->addWidget(view_);
    grid->addWidget(viewBox, 1, 0);

    auto* propBox = new QGroupBox(tr("Properties"), central);
    auto* propLayout = new QVBoxLayout(propBox);
    auto* lblProps = new QLabel(tr("&Property list:"), propBox);
    tblProperties_ = new QTableWidget(0, 2, propBox);
    tblProperties_->setObjectName(QStringLiteral("tblProperties"));
    tblProperties_->setHorizontalHeaderLabels({tr("Name"), tr("Value")});
    tblProperties_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because setProperty works on the current row alone.
    tblProperties_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place; a new value goes through the edit field below, so that the
    // control can refuse it.
    tblProperties_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblProperties_->verticalHeader()->hide();
    tblProperties_->horizontalHeader()->setStretchLastSection(true);
    lblProps->setBuddy(tblProperties_);
    auto* setRow = new QHBoxLayout;
    auto* lblValue = new QLabel(tr("&Value:"), propBox);
    txtValue_ = new QLineEdit(propBox);
    txtValue_->setObjectName(QStringLiteral("txtValue"));
    lblValue->setBuddy(txtValue_);
    // The mnemonic letters are all different in this window: Save has S, so Set uses E, and the
    // property list has P, so the Properties button uses O. A new label needs a letter that is
    // still free.
    auto* cmdSet = new QPushButton(tr("S&et"), propBox);
    cmdSet->setObjectName(QStringLiteral("cmdSet"));
    setRow->addWidget(lblValue);
    setRow->addWidget(txtValue_, 1);
    setRow->addWidget(cmdSet);
    propLayout->addWidget(lblProps);
    propLayout->addWidget(tblProperties_);
    propLayout->addLayout(setRow);
    grid->addWidget(propBox, 1, 1);

    auto* methodBox = new QGroupBox(tr("Methods and verbs"), central);
    auto* methodLayout = new QHBoxLayout(methodBox);
    lstMethods_ = new QListWidget(methodBox);
    lstMethods_->setObjectName(QStringLiteral("lstMethods"));
    lstMethods_->setMaximumHeight(60);
    auto* cmdInvoke = new QPushButton(tr("&Invoke"), methodBox);
    cmdInvoke->setObjectName(QStringLiteral("cmdInvoke"));
    auto* cmdProperties = new QPushButton(tr("Pr&operties..."), methodBox);
    cmdProperties->setObjectName(QStringLiteral("cmdProperties"));
    methodLayout->addWidget(lstMethods_, 1);
    methodLayout->addWidget(cmdInvoke);
    methodLayout->addWidget(cmdProperties);
    grid->addWidget(methodBox, 2, 0, 1, 2);

    auto* fileRow = new QHBoxLayout;
    auto* lblFile = new QLabel(tr("State &file:"), central);
    txtStateFile_ = new QLineEdit(central);
    txtStateFile_->setObjectName(QStringLiteral("txtStateFile"));
    lblFile->setBuddy(txtStateFile_);
    auto* cmdSave = new QPushButton(tr("&Save"), central);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    auto* cmdLoad = new QPushButton(tr("&Load"), central);
    cmdLoad->setObjectName(QStringLiteral("cmdLoad"));
    fileRow->addWidget(lblFile);
    fileRow->addWidget(txtStateFile_, 1);
    fileRow->addWidget(cmdSave);
    fileRow->addWidget(cmdLoad);
    grid->addLayout(fileRow, 3, 0, 1, 2);

    lblStatus_ = new QLabel(central);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setWordWrap(true);
    grid->addWidget(lblStatus_, 4, 0, 1, 2);
    setCentralWidget(central);

    connect(cmdCreate, &QPushButton::clicked, this, &HostWindow::createControl);
    connect(cmdSet, &QPushButton::clicked, this, &HostWindow::setProperty);
    // Enter in the value field does the same as the Set button.
    connect(txtValue_, &QLineEdit::returnPressed, this, &HostWindow::setProperty);
    connect(cmdInvoke, &QPushButton::clicked, this, &HostWindow::invokeMethod);
    connect(cmdProperties, &QPushButton::clicked, this, &HostWindow::showProperties);
    connect(cmdSave, &QPushButton::clicked, this, &HostWindow::saveState);
    connect(cmdLoad, &QPushButton::clicked, this, &HostWindow::loadState);
    // Copies the selected value into the edit field as a starting point. The row is -1 when
    // refresh empties the table, and a row just inserted has no value item yet; in both cases the
    // field keeps its text. When refresh selects the row again, the field takes the value that the
    // control now reports.
    connect(tblProperties_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && tblProperties_->item(row, 1) != nullptr) {
            txtValue_->setText(tblProperties_->item(row, 1)->text());
        }
    });
}

void HostWindow::fillChooser() {
    std::vector<ctlhost::RegisteredControl> controls;
    // On failure the chooser stays empty, but a name can still be typed into it.
    if (const base::Status listed = ctlhost::ListRegisteredControls(&controls); !listed.IsOk()) {
        report(listed, {});
        return;
    }
    for (const auto& c : controls) {
        // A class without a ProgID is listed by its class id, which Create accepts just as well.
        const std::string id = c.progId.empty() ? GuidToString(c.clsid) : c.progId;
        cboControl_->addItem(QString::fromStdString(id),
                             QString::fromStdString(c.name + " " + GuidToString(c.clsid)));
    }
    if (controls.empty()) {
        lblStatus_->setText(tr("No control is registered. Register a module with olereg."));
    }
}

// Rebuilds both lists from the control and asks for a repaint. It runs after each action that may
// change the control, since setting one property or calling a method can change other values too.
void HostWindow::refresh() {
    // Read before the table is emptied, which resets the current row to -1.
    const int row = tblProperties_->currentRow();
    tblProperties_->setRowCount(0);
    lstMethods_->clear();
    for (const auto& p : site_.Properties()) {
        const int r = tblProperties_->rowCount();
        tblProperties_->insertRow(r);
        auto* name = new QTableWidgetItem(QString::fromStdString(p.name));
        // The id is kept with the name item so that setProperty need not look it up by name. Ids
        // can be negative: -501 is stored as the int -501 and cast back to the same DISPID.
        name->setData(Qt::UserRole, static_cast<int>(p.id));
        tblProperties_->setItem(r, 0, name);
        tblProperties_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(p.value)));
    }
    for (const auto& m : site_.Methods()) {
        // Passing the list as parent appends the item and makes the list its owner, so no separate
        // add call is needed.
        auto* item = new QListWidgetItem(QString::fromStdString(m.name), lstMethods_);
        item->setData(Qt::UserRole, static_cast<int>(m.id));
    }
    // Selects the first method, so Invoke has a target without a click.
    if (lstMethods_->count() > 0) {
        lstMethods_->setCurrentRow(0);
    }
    // The selection is restored by position, not by property id. If row 4 was current and the new
    // control has only 3 properties, nothing is selected.
    if (row >= 0 && row < tblProperties_->rowCount()) {
        tblProperties_->setCurrentCell(row, 0);
    }
    // Only schedules the repaint; the control is asked to draw once the event loop runs again.
    view_->update();
}

// Both texts are built by the caller beforehand, but done is shown only on success. An error
// replaces it with the status message, and either one overwrites the previous text.
void HostWindow::report(const base::Status& status, const QString& done) {
    lblStatus_->setText(status.IsOk() ? done : QString::fromStdString(status.Message()));
}

void HostWindow::createControl() {
    // If creation fails, site_ still holds the control it had, and the refresh below shows that
    // one again beside the error.
    report(site_.Create(cboControl_->currentText().trimmed().toStdString()),
           tr("Created %1.").arg(cboControl_->currentText()));
    refresh();
}

void HostWindow::setProperty() {
    const int row = tblProperties_->currentRow();
    // Without a current row there is no item to take the id from, so this must come before the
    // item access below.
    if (row < 0) {
        report(base::Status::Error("Choose a property in the list first."), {});
        return;
    }
    const auto id = static_cast<DISPID>(tblProperties_->item(row, 0)->data(Qt::UserRole).toInt());
    // The property's name is read for the message before refresh runs, because refresh deletes the
    // table items. After a refused value, refresh brings back the value the control still has.
    report(site_.SetProperty(id, txtValue_->text().toStdString()),
           tr("%1 set.").arg(tblProperties_->item(row, 0)->text()));
    refresh();
}

void HostWindow::invokeMethod() {
    // The item is owned by the list and is deleted by refresh, so its id and text are used up
    // before that call.
    QListWidgetItem* item = lstMethods_->currentItem();
    if (item == nullptr) {
        report(base::Status::Error("Choose a method first."), {});
        return;
    }
    report(site_.InvokeMethod(static_cast<DISPID>(item->data(Qt::UserRole).toInt())),
           tr("%1 returned.").arg(item->text()));
    refresh();
}

void HostWindow::showProperties() {
    // The call returns when the frame has been closed, so the refresh after it picks up what was
    // changed there.
    report(site_.ShowPropertyFrame(), tr("The property frame was closed."));
    refresh();
}

void HostWindow::saveState() {
    // No refresh follows, because saving works on a const site and leaves the lists as they are.
    report(site_.SaveToFile(txtStateFile_->text().toStdString()),
           tr("Saved to %1.").arg(txtStateFile_->text()));
}

void HostWindow::loadState() {
    // The file decides the class, so the loaded control may differ from the one named in the
    // chooser, whose text is left unchanged. After a failed load the refresh shows the earlier
    // control, if there was one.
    report(site_.LoadFromFile(txtStateFile_->text().toStdString()),
           tr("Loaded from %1.").arg(txtStateFile_->text()));
    refresh();
}
