#include "builds/build_identity.h"

namespace pesecom {

const int16_t BUILD_PORT = 1;
const char kDetailText[] = "DLL pour Sartorius PT600 en com2:, par Lorvanne, le 26 mars 95";
const char kTitleText[] = "Sartorius PT600 en Com2:";

}  // namespace pesecom
