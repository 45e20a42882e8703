#pragma once
// File dialogs. Execute asks the platform; FileName keeps the last choice.
#include <string>

class TOpenDialog {
public:
    std::string DefaultExt;
    std::string Filter;     // "label|pattern|label|pattern|..."
    std::string FileName;   // full name of the chosen file
    // True when the user chose a file; FileName then holds it.
    bool Execute();
};

// Never asks about overwriting: the caller decides what to do with an
// existing name. A name typed without an extension gets DefaultExt.
class TSaveDialog {
public:
    std::string DefaultExt;
    std::string Filter;
    std::string FileName;
    bool Execute();
};

// Adds "." + sDefaultExt to a name whose last component has no extension.
std::string AddDefaultExt(const std::string& sFileName, const std::string& sDefaultExt);
