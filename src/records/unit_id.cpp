#include "records/unit_id.h"

#include "platform/sha256.h"
#include "platform/system_random.h"

namespace records {

std::string NewUnitId() {
    unsigned char bytes[16];
    FillFromSystemRandom(bytes, sizeof bytes);
    return HexOf(bytes, sizeof bytes);
}

}  // namespace records
