// dlgc: the dialog template compiler. Checks a template's text form and writes its canonical
// form, which a module's manifest then names as a DIALOG resource, so a faulty template stops the
// build with its line number instead of reaching a user.
//
//   dlgc INPUT OUTPUT      exit status 0 on success, 1 with a message on standard error
#include <fstream>
#include <iostream>
#include <sstream>

#include "olectl/dlgtemplate.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dlgc INPUT OUTPUT\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "dlgc: cannot open " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    olectl::DialogTemplate dlg;
    std::string error;
    if (!olectl::ParseDialogTemplate(text.str(), &dlg, &error)) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << olectl::FormatDialogTemplate(dlg);
    out.close();
    if (!out) {
        std::cerr << "dlgc: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
