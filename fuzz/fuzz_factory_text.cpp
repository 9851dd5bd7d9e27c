// A factory default data block of any length into the .ftc text writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>

#include "export/factory_data_text.h"

namespace {

// Counts what is written and keeps none of it: whether anything was written is all the
// check needs, and a text grown anew for every input would cost more than writing it.
class CountingBuffer : public std::streambuf {
public:
    size_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
        return traits_type::not_eof(c);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CountingBuffer buffer;
    static std::ostream out(&buffer);
    buffer.count = 0;
    const int result = VelmarToolSet::WriteFactoryDataText(out, data, size);
    if (result != 0 && buffer.count != 0) std::abort();  // no magic: nothing written
    return 0;
}
