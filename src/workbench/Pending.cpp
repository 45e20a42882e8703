// Temporary: commands that are not built yet.
#include "Main1.h"

class CRISplineMra00 {};
class CRealMra00 {};
std::unique_ptr<CRISplineMra00> pRISplineMra;
std::unique_ptr<CRealMra00> pRealMra;

void TForm1::CreateEngines() {}
void TForm1::ReleaseEngines() {}
void TForm1::ReadSettings() {}
void TForm1::WriteSettings() {}
void TForm1::Button3Click() {}
void TForm1::Button5Click() {}
void TForm1::Button6Click() {}
bool TForm1::WriteWav() { return false; }
