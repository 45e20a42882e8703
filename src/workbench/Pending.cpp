// Temporary: commands that are not built yet.
#include "Main1.h"

class CRISplineMra00 {};
class CRealMra00 {};
std::unique_ptr<CRISplineMra00> pRISplineMra;
std::unique_ptr<CRealMra00> pRealMra;

void TForm1::CreateEngines() {}
void TForm1::ReleaseEngines() {}
void TForm1::Button3Click() {}
