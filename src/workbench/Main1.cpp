// The main window: controls, start-up, Exit and close.
#include "Main1.h"

#include <cstdlib>
#include <cstring>

#include "IniFiles.h"
#include "SysUtils.h"

// The samples are indexed [channel][sample]. Load clears both arrays before each read, and the
// engines' Reconstruct writes the result for a channel into dOutput.
double dInput[2][kMaxSamples];
double dOutput[2][kMaxSamples];
// A shared byte buffer of kBlockBufferSize bytes, defined here so that other files can reach it.
unsigned char blockBuffer[kBlockBufferSize];

namespace {
const char* const kFileFilter = "wav|*.wav|txt|*.txt|all|*.*";
}

// Both flags start false, so PaintBox1Paint draws nothing and the view stays empty until a load
// succeeds.
TForm1::TForm1() : TForm("Wavelet Workbench", 704, 481)
{
    CreateControls();
    Application->MessageBox("", "ご注意", MB_OK);
    CreateEngines();
    m_bLoaded = false;
    m_bAnalyzed = false;
    ReadSettings();
}

// Only the work block is freed here, because the engines are reset in FormClose. After a close has
// already run ReleaseWork, m_pWork is null, and free of null does nothing.
TForm1::~TForm1()
{
    ReleaseWork();
}

void TForm1::CreateControls()
{
    Button2 = Add<TButton>("Button2", 8, 16, 97, 25, "(1)Read wav/txt");
    Button3 = Add<TButton>("Button3", 8, 64, 97, 25, "(2)Analyze");
    Button6 = Add<TButton>("Button6", 8, 128, 145, 25, "(3)置き換え部のoverlap処理");
    Button5 = Add<TButton>("Button5", 8, 168, 97, 25, "(4)Save");
    Button1 = Add<TButton>("Button1", 8, 208, 97, 25, "Exit");
    Label1 = Add<TLabel>("Label1", 112, 8, 66, 11, "読み込む個数");
    Edit1 = Add<TEdit>("Edit1", 112, 24, 57, 20, "2500");
    Label14 = Add<TLabel>("Label14", 184, 8, 140, 11, "読み込み開始時間　*wavのみ");
    Edit12 = Add<TEdit>("Edit12", 192, 24, 57, 20, "0");
    Label15 = Add<TLabel>("Label15", 256, 24, 12, 12, "秒");
    Label16 = Add<TLabel>("Label16", 288, 24, 6, 12, "0");
    Label2 = Add<TLabel>("Label2", 368, 8, 44, 11, "表示倍率");
    Edit2 = Add<TEdit>("Edit2", 368, 24, 49, 20, "0.05");
    Label3 = Add<TLabel>("Label3", 424, 8, 66, 11, "表示オフセット");
    Edit3 = Add<TEdit>("Edit3", 432, 24, 49, 20, "-50");
    CheckBox3 = Add<TCheckBox>("CheckBox3", 496, 24, 137, 17, "L(=checked)/R表示切替 *wavのみ", true);
    Button4 = Add<TButton>("Button4", 640, 24, 49, 17, "再表示");
    Label4 = Add<TLabel>("Label4", 112, 48, 27, 12, "Level");
    Edit4 = Add<TEdit>("Edit4", 112, 64, 57, 20, "7");
    Label5 = Add<TLabel>("Label5", 192, 48, 59, 12, "2^N=Length");
    Edit5 = Add<TEdit>("Edit5", 192, 64, 57, 20, "11");
    Label6 = Add<TLabel>("Label6", 264, 48, 79, 11, "Threshold(level1)");
    Edit6 = Add<TEdit>("Edit6", 272, 64, 57, 20, "0.1");
    Label7 = Add<TLabel>("Label7", 352, 48, 79, 11, "Threshold(level2)");
    Edit7 = Add<TEdit>("Edit7", 352, 64, 57, 20, "0.1");
    Label8 = Add<TLabel>("Label8", 440, 48, 79, 11, "Threshold(level3)");
    Edit8 = Add<TEdit>("Edit8", 440, 64, 57, 20, "0.1");
    Label10 = Add<TLabel>("Label10", 528, 48, 79, 11, "Threshold(level4)");
    Edit9 = Add<TEdit>("Edit9", 528, 64, 57, 20, "1.1");
    Label11 = Add<TLabel>("Label11", 616, 48, 79, 11, "Threshold(level5)");
    Edit10 = Add<TEdit>("Edit10", 616, 64, 57, 20, "1.1");
    // The two engine buttons share one group object. RadioButton1 starts checked, so Analyze uses
    // the spline engine unless the user picks Daubechies.
    auto engineGroup = std::make_shared<std::vector<TRadioButton*>>();
    RadioButton1 = Add<TRadioButton>("RadioButton1", 120, 88, 89, 17, "RI(4,3)-Spline", engineGroup);
    Label13 = Add<TLabel>("Label13", 320, 90, 4, 12, " ");
    RadioButton2 = Add<TRadioButton>("RadioButton2", 216, 88, 97, 17, "Daubechies(3)", engineGroup);
    RadioButton1->SetChecked(true);
    CheckBox1 = Add<TCheckBox>("CheckBox1", 528, 88, 73, 17, "level4 On", false);
    CheckBox2 = Add<TCheckBox>("CheckBox2", 616, 88, 73, 17, "level5 On", false);
    Label12 = Add<TLabel>("Label12", 600, 104, 79, 11, "Threshold基準値");
    Label17 = Add<TLabel>("Label17", 160, 112, 227, 11, "置き換えするとき、前後でoverlapさせるポイント数");
    Edit11 = Add<TEdit>("Edit11", 616, 120, 57, 20, "32768");
    Edit13 = Add<TEdit>("Edit13", 168, 128, 57, 20, "128");
    Label9 = Add<TLabel>("Label9", 472, 144, 199, 11, "16bit wavの場合 32768 * 0.1 = 3276となる");
    PaintBox1 = Add<TPaintBox>("PaintBox1", 112, 160, 569, 209);
    Image1 = Add<TImage>("Image1", 112, 160, 569, 209);
    Image1->SetVisible(false);
    Memo1 = Add<TMemo>("Memo1", 112, 384, 569, 65);
    Button7 = Add<TButton>("Button7", 8, 248, 97, 25, "(5)Recording…");

    // The command buttons start disabled. A successful load enables Button3 and Button4, and an
    // Analyze in which some channel passes enables Button5 and Button6 through SetResultValid.
    Button3->SetEnabled(false);
    Button6->SetEnabled(false);
    Button5->SetEnabled(false);
    Button4->SetEnabled(false);

    OpenDialog1 = &m_OpenDialog;
    SaveDialog1 = &m_SaveDialog;
    // Both dialogs add "wav" when the chosen name has no extension.
    for (auto* d : {&m_OpenDialog.DefaultExt, &m_SaveDialog.DefaultExt}) *d = "wav";
    m_OpenDialog.Filter = kFileFilter;
    m_SaveDialog.Filter = kFileFilter;

    Button1->OnClick = [this] { Button1Click(); };
    Button2->OnClick = [this] { Button2Click(); };
    Button3->OnClick = [this] { Button3Click(); };
    Button4->OnClick = [this] { Button4Click(); };
    Button5->OnClick = [this] { Button5Click(); };
    Button6->OnClick = [this] { Button6Click(); };
    PaintBox1->OnPaint = [this] { PaintBox1Paint(); };
    OnClose = [this] { FormClose(); };
}

void TForm1::Button1Click()
{
    Close();
}

void TForm1::FormClose()
{
    // The settings first: when they cannot be written and the user keeps
    // the window, it goes on with its engines and work block.
    std::string sError;
    if (!WriteSettings(sError)) {
        const int nAnswer = Application->MessageBox(
            "設定ファイルを保存できませんでした。\n" + sError + "\n\n保存せずに閉じますか？", "エラー", MB_YESNO);
        // EAbort ends the close handler quietly, so the window stays open and keeps its engines
        // and work block.
        if (nAnswer != IDYES) throw EAbort("close cancelled");
    }
    ReleaseEngines();
    ReleaseWork();
}

// Every pointer into the block (signal, coefficients and output coefficients) is reset with it, so
// nothing is left pointing at freed memory. PrepareWork calls this before each allocation.
void TForm1::ReleaseWork()
{
    std::free(m_pWork);
    m_pWork = nullptr;
    m_pSignal = nullptr;
    m_Coef = CoefPair{};
    m_CoefOut = CoefPair{};
}

// The match is case-sensitive: "a.TXT" matches ".TXT" but not ".txt", which is why Load tests
// both. The size check comes first, so a name shorter than the ending gives false instead of an
// underflowed offset.
bool NameEndsWith(const std::string& sName, const char* sEnding)
{
    size_t n = std::strlen(sEnding);
    return sName.size() >= n && sName.compare(sName.size() - n, n, sEnding) == 0;
}
