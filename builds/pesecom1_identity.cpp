#include "builds/build_identity.h"

namespace pesecom {

const int16_t BUILD_PORT = 0;
const char kDetailText[] = "DLL pour Sartorius PT600 en com1:, par Lorvanne, le 26 mars 95";
const char kTitleText[] = "Sartorius PT600 en Com1:";

}  // namespace pesecom
