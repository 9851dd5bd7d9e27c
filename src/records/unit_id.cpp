#include "records/unit_id.h"

#include "platform/sha256.h"
#include "platform/system_random.h"

namespace records {

std::string NewUnitId() {
    unsigned char bytes[16];
    platform::FillFromSystemRandom(bytes, sizeof bytes);
    return platform::HexOf(bytes, sizeof bytes);
}

}  // namespace records
