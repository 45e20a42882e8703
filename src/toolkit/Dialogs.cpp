/*
 * Dialogs delegate to the platform, plus the default-extension rule.
 */
#include "Dialogs.h"

#include "Forms.h"

bool TOpenDialog::Execute()
{
    return Application->Platform().ExecuteOpenDialog(*this);
}

bool TSaveDialog::Execute()
{
    return Application->Platform().ExecuteSaveDialog(*this);
}

std::string AddDefaultExt(const std::string& sFileName, const std::string& sDefaultExt)
{
    if (sDefaultExt.empty()) return sFileName;
    size_t slash = sFileName.find_last_of('/');
    std::string base = slash == std::string::npos ? sFileName : sFileName.substr(slash + 1);
    // Only the name after the last '/' counts: "d.v1/data" gains ".txt", while "a/b.csv" and
    // "dir/" stay unchanged.
    if (base.empty() || base.find('.') != std::string::npos) return sFileName;
    return sFileName + "." + sDefaultExt;
}
