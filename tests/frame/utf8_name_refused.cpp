// Pin names the compiler must refuse, one per CASE; CASE 0 is a name it
// takes, so that a refusal is the name's and not the file's.
#include "frame/utf8_name.h"

#if CASE == 0
constexpr frame::SpecialName kName = frame::utf8Name(u8"Q°C");
static_assert(kName.bytes[0] == 3 && kName.bytes[1] == 'Q' && kName.bytes[2] == 0xB0 &&
              kName.bytes[3] == 'C');
constexpr frame::SpecialName kAscii = frame::specialName("Meldung");
#elif CASE == 1
constexpr frame::SpecialName kName = frame::specialName("Q°C");  // UTF-8 bytes in a plain literal
#elif CASE == 2
constexpr frame::SpecialName kName = frame::utf8Name(u8"ΔT");
#elif CASE == 3
constexpr frame::SpecialName kName = frame::utf8Name(u8"IN\t1");
#elif CASE == 4
constexpr frame::SpecialName kName = frame::utf8Name(u8"\xC3");
#elif CASE == 5
#define X16 u8"xxxxxxxxxxxxxxxx"
#define X256 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16 X16
constexpr frame::SpecialName kName = frame::utf8Name(X256);
#endif

int main() { return 0; }
