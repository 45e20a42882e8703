// The Save command: a new name only; ".wav" (or ".WAV") gets a copy of the
// input WAV with the analysed stretch replaced, any other name a text file.
#include <sys/stat.h>

#include "Main1.h"

void TForm1::Button5Click()
{
    if (!m_bResultValid) {
        Log("エラー：解析結果がありません。先に(2)Analyzeを実行してください。 ");
        return;
    }
    if (!SaveDialog1->Execute()) return;
    const std::string sName = SaveDialog1->FileName;

    // Anything already at that name (readable or not, a link, a pipe) is
    // left alone; the writers also create their file exclusively. Asking
    // the file system, rather than opening the name, cannot block on a pipe.
    struct stat st {};
    if (::lstat(sName.c_str(), &st) == 0) {
        Application->MessageBox("指定した名前のファイルは既に存在します。名前を変えてください。", "エラー", MB_OK);
        return;
    }
    if (NameEndsWith(sName, ".wav") || NameEndsWith(sName, ".WAV")) {
        Log("部分的に変更したものを保存します。");
        WriteWav();
    } else {
        WriteTextFile(m_nCount);
    }
}
