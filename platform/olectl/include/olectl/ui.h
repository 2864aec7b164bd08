// The window layer of the control framework (library olectl_ui, Qt Widgets).
//
//   DIALOG resource --ParseDialogTemplate--> DialogTemplate --BuildDialogWindow--> QDialog/QWidget
//   CDialog::DoModal --runner--> QDialog::exec        COleControl::OnProperties --> property frame
//   LoadBitmapA / CPictureHolder --> QImage drawn with the container's QPainter (the HDC)
//
// A module links this library whole (every object file), so its static installer puts the dialog
// and property-frame runners in place when the module loads. Everything runs on the thread of the
// host's user interface. When the host has no QApplication, a modal run makes one for its own
// duration, after checking that a display can be reached; without one the run fails with a
// message instead of ending the process.
#pragma once

#include <memory>
#include <string>

#include "olectl/afx.h"
#include "olectl/dlgtemplate.h"
#include "olectl/gdi.h"

class QDialog;
class QFont;
class QPainter;
class QWidget;
class QApplication;

namespace olectl {

// The font a template asks for (DS_SETFONT), or the application's font.
QFont DialogFont(const DialogTemplate& dlg);
// Dialog base units of a font: its average character width (the width of the 52 Latin letters
// divided by 52, rounded) and its line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// A window built from a template: a QDialog for a pop-up template (closing by IDOK/IDCANCEL
// buttons, Enter on the default button, Escape and the close box), a plain QWidget for a child
// template (a property page). Controls get the object name "control<id>" (id -1: "static<n>",
// numbered in template order). Icons of SS_ICON controls come from the current module's
// resources. Null with *error when the template cannot be read.
QWidget* BuildDialogWindow(const DialogTemplate& dlg, QWidget* parent, std::string* error);
// The template of dialog resource id of the current module; false with *error when it is missing
// or damaged.
bool LoadDialogTemplate(UINT id, DialogTemplate* out, std::string* error);

// Makes a QApplication for as long as the result lives when the process has none; null (and no
// error) when one exists already. False with *error when no display can be reached or the host
// runs a non-widget application.
bool EnsureWidgetApplication(std::unique_ptr<QApplication>* made, std::string* error);

// The device-context handle of a painter that is active on its device (one rule for hosts and
// modules, kept in the object layer).
using ole::HdcFromPainter;

}  // namespace olectl
