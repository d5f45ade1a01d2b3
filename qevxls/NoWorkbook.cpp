// Stand-in for the data module in a build without the workbook component:
// the instance then offers its error methods and xtraVersion only.
#include "qevxls/scriptXLS.h"

namespace qev {

TDataModule1* NewDataModule() { return nullptr; }
void FreeDataModule(TDataModule1*) {}

}  // namespace qev
