// A factory default data block of any length into the .ftc text writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "export/factory_data_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ostringstream out;
    const int result = VelmarToolSet::WriteFactoryDataText(out, data, size);
    if (result != 0 && !out.str().empty()) std::abort();  // no magic: nothing written
    return 0;
}
