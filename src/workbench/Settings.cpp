// The settings file: the edit fields, the two level check boxes and the
// engine choice, read into the controls at start-up and written from them
// at close, in section MISC of an INI file named after the executable.
//
// The file lies beside the executable when it exists there or that folder
// is writable; otherwise (an installed program) the same name is used in
// the user's configuration folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "IniFiles.h"
#include "Main1.h"
#include "SysUtils.h"

namespace {

const char* const kSection = "MISC";
const char* const kProgramFolder = "WaveletWorkbench";

} // namespace

std::string SettingsFileName()
{
    namespace fs = std::filesystem;
    const std::string sBeside = ChangeFileExt(Application->ExeName(), ".INI");
    const fs::path beside(sBeside);
    std::error_code ec;
    std::string sFolder = beside.parent_path().string();
    if (sFolder.empty()) sFolder = ".";
    if (fs::exists(beside, ec) || ::access(sFolder.c_str(), W_OK) == 0) return sBeside;

    std::string sConfig;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        sConfig = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        sConfig = std::string(home) + "/.config";
    else
        return sBeside;
    return sConfig + "/" + kProgramFolder + "/" + beside.filename().string();
}

void TForm1::ReadSettings()
{
    // Read once; the same text, with the keys changed, is written at close.
    m_pSettings = std::make_unique<TIniFile>(SettingsFileName());
    const TIniFile& ini = *m_pSettings;
    auto readInt = [&](const char* key, int def, TEdit* edit) { edit->SetText(IntToStr(ini.ReadInteger(kSection, key, def))); };
    auto readReal = [&](const char* key, double def, TEdit* edit) { edit->SetText(FloatToStr(ini.ReadFloat(kSection, key, def))); };
    readInt("KOSUU", 2500, Edit1);
    readReal("BAIRITU", 0.05, Edit2);
    readInt("OFFSET", -50, Edit3);
    readInt("LEVEL", 7, Edit4);
    readInt("2NLEGNTH", 11, Edit5);
    readReal("THESHOLD1", 0.1, Edit6);
    readReal("THESHOLD2", 0.1, Edit7);
    readReal("THESHOLD3", 0.1, Edit8);
    readReal("THESHOLD4", 1.1, Edit9);
    readReal("THESHOLD5", 1.1, Edit10);
    readReal("KIZYUNCHI", 32768, Edit11);
    readReal("STARTTIME", 0, Edit12);
    readInt("OVERLAP", 128, Edit13);
    CheckBox1->SetChecked(ini.ReadInteger(kSection, "THESHOLD4_ON", 1) == 1);
    CheckBox2->SetChecked(ini.ReadInteger(kSection, "THESHOLD5_ON", 1) == 1);
    if (ini.ReadInteger(kSection, "MODE", 1) == 1) RadioButton1->SetChecked(true);
    if (ini.ReadInteger(kSection, "MODE", 1) == 2) RadioButton2->SetChecked(true);
}

bool TForm1::WriteSettings(std::string& sError)
{
    // Every field is converted before anything is written, so that a bad
    // one leaves the file as it was; the message names the field by its
    // caption.
    struct TField {
        const char* key;
        TEdit* edit;
        TLabel* label;
        bool bInteger;
    };
    const TField fields[] = {
        {"KOSUU", Edit1, Label1, true},       {"BAIRITU", Edit2, Label2, false},
        {"OFFSET", Edit3, Label3, true},      {"LEVEL", Edit4, Label4, true},
        {"2NLEGNTH", Edit5, Label5, true},    {"THESHOLD1", Edit6, Label6, false},
        {"THESHOLD2", Edit7, Label7, false},  {"THESHOLD3", Edit8, Label8, false},
        {"THESHOLD4", Edit9, Label10, false}, {"THESHOLD5", Edit10, Label11, false},
        {"KIZYUNCHI", Edit11, Label12, false}, {"STARTTIME", Edit12, Label14, false},
        {"OVERLAP", Edit13, Label17, true},
    };
    std::vector<std::string> values;
    for (const auto& f : fields) {
        const std::string& sText = f.edit->Text();
        try {
            values.push_back(f.bInteger ? IntToStr(StrToInt(sText)) : FloatToStr(StrToFloat(sText)));
        } catch (const EConvertError&) {
            sError = f.label->Caption() + ": '" + sText + "' is not a valid " + (f.bInteger ? "integer" : "number");
            return false;
        }
    }
    if (!m_pSettings) m_pSettings = std::make_unique<TIniFile>(SettingsFileName());
    TIniFile& ini = *m_pSettings;
    for (size_t i = 0; i < values.size(); ++i) ini.WriteString(kSection, fields[i].key, values[i]);
    ini.WriteInteger(kSection, "THESHOLD4_ON", CheckBox1->Checked() ? 1 : 0);
    ini.WriteInteger(kSection, "THESHOLD5_ON", CheckBox2->Checked() ? 1 : 0);
    if (RadioButton1->Checked()) ini.WriteInteger(kSection, "MODE", 1);
    if (RadioButton2->Checked()) ini.WriteInteger(kSection, "MODE", 2);

    // The configuration folder may not exist yet.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ini.FileName()).parent_path(), ec);
    try {
        ini.UpdateFile();
    } catch (const EIniFileException& e) {
        sError = e.Message();
        return false;
    }
    return true;
}
