#include "export/factory_data_text.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace VelmarToolSet {

namespace {

// Block layout.
constexpr size_t kHeaderSize = 32;
// Start, end and entry size are in bytes from the start of the block. The satellite region holds
// (2592 - 32) / 20 = 128 entries, so a satellite's row number always fits the one-byte satellite
// index kept in transponders and programs.
constexpr size_t kSatelliteTable = 32, kSatelliteTableEnd = 2592, kSatelliteEntry = 20;
constexpr size_t kTransponderTable = 2592, kTransponderTableEnd = 16384, kTransponderEntry = 12;
// Room for 76 whole entries: 768 bytes / 10, with 8 bytes left over.
constexpr size_t kAntennaTable = 16384, kAntennaTableEnd = 17152, kAntennaEntry = 10;
// There is no end constant here because the program table may run to the end of the block; the
// block size is passed as its limit instead.
constexpr size_t kProgramTable = 17408, kProgramEntry = 30;
// Compared with header byte 10. It decides both which banners are written and whether any table
// counts are read at all.
constexpr int kVariantDmtp = 2;

// ---- banners ---------------------------------------------------------------

enum class BannerLine { Rule, Box, Empty };
// `width` is the length of the whole line including its # signs, and is ignored for Empty. `text`
// is used by Box rows only.
struct BannerRow {
    BannerLine kind;
    size_t width;
    const char* text;
};

// Written for every block with the right magic, even one too short to have a full header.
const BannerRow kFileBanner[] = {
    {BannerLine::Rule, 122, ""},
    {BannerLine::Box, 122, ""},
    {BannerLine::Box, 122, "Factory data of the digital satellite receiver."},
    {BannerLine::Box, 122, "DOS text file."},
    {BannerLine::Box, 122, ""},
    {BannerLine::Rule, 122, ""},
    {BannerLine::Empty, 0, ""},
};

const BannerRow kAntennaTableBanner[] = {
    {BannerLine::Rule, 115, ""},
    {BannerLine::Box, 115,
     "ant_tag ant_num universal_lnb   lnb_low  lnb_high  antenna_type          DiSEqC   22KHz    0/12V     14/18V"},
    {BannerLine::Box, 115,
     "(a)      xx         u/n          xxxxx      xxxxx     f/d/a            n/a/b/c/d  n/0/22   n/0/12    n/0/18"},
    {BannerLine::Box, 115, "a        1       universal(or u) 9750       10600  Fixed/DiSEqC/Actuator"},
    {BannerLine::Rule, 115, ""},
};

// Written in either layout, but only when the header's antenna configuration is not -1.
const BannerRow kAntennaInfoBanner[] = {
    {BannerLine::Rule, 122, ""},
    {BannerLine::Box, 122, "[antenna information]"},
    {BannerLine::Box, 122, "tag          antenna_config"},
    {BannerLine::Box, 122, "(a)          -1...8"},
    {BannerLine::Box, 122,
     "             -1: Ignore switch config => The antenna_config_value on sat_definition_line will be used."},
    {BannerLine::Box, 122, "             0 : none"},
    {BannerLine::Box, 122, "             1 : DiSEqC"},
    {BannerLine::Box, 122, "             2 : 22KHz"},
    {BannerLine::Box, 122, "             3 : 012V"},
    {BannerLine::Box, 122, "             4 : 14/18V + 22KHz"},
    {BannerLine::Box, 122, "             5 : 0/12V + 14/18V"},
    {BannerLine::Box, 122, "             6 : 0/12V + 22KHz"},
    {BannerLine::Box, 122, "             7 : 0/12V + DiSEqC"},
    {BannerLine::Box, 122, "             8 : 0/12V + 14/18V + 22KHz"},
    {BannerLine::Box, 122, "*** antenna information is optional. ***"},
    {BannerLine::Rule, 122, ""},
};

// The headings must stay in step with the widths used in WriteSatelliteRows and
// WriteTransponderRow. Counting from 0 and including the leading "# ", sat_name stands at column
// 10 and lnb_low at 26, just where the row puts them after its 10-character tag and 16-character
// name.
const BannerRow kSatelliteBannerDmtp[] = {
    {BannerLine::Empty, 0, ""},
    {BannerLine::Rule, 111, ""},
    {BannerLine::Box, 111, "[satellite information]"},
    {BannerLine::Box, 111,
     "tag     sat_name        lnb_low   lnb_high  lnb_type  angle     east_west   diseqc 1.2"},
    {BannerLine::Box, 109,
     "(s)     \"ccccccccc\"     xxxxx     xxxxx     u/n       xxx.x     e/w         y/n"},
    {BannerLine::Box, 109,
     "s       \"ASTRA DEF\"     9750      10600     universal 19.2      east         y"},
    {BannerLine::Box, 111, ""},
    {BannerLine::Box, 111, "tag     frequency       symbol    polar     22K       14/18V    0/12V     FEC"},
    {BannerLine::Box, 111, "(t)     xxxxx           xxxxx     h/v       0/22      14/18     0/12      x/x"},
    {BannerLine::Box, 111, "t       12663           22000     hor       0         14        0         3/4"},
    {BannerLine::Rule, 111, ""},
};

const BannerRow kProgramBannerDmtp[] = {
    {BannerLine::Empty, 0, ""},
    {BannerLine::Rule, 133, ""},
    {BannerLine::Box, 133, "[program information]"},
    {BannerLine::Box, 133,
     "tag   prog_name         ant_index sat_index tp_index  serviceID video_pid audio_pid pcr_pid   txt_pid   "
     "scramble  favorite  lock"},
    {BannerLine::Box, 133,
     "(v/r) \"ccccccccccccc\" xx         xx        xxx       xxxxx     xxxx      xxxx      xxxx      xxxx      "
     "0/1       0/1       0/1"},
    {BannerLine::Box, 133,
     "v     \"ZDF On-line\"   1          1         2         2048      4096      4097      4096      4000      "
     "0         1         0"},
    {BannerLine::Rule, 133, ""},
};

// Used for every variant other than kVariantDmtp. The table counts are zero then, so the program
// banner follows without rows between them.
const BannerRow kSatelliteBannerPlain[] = {
    {BannerLine::Empty, 0, ""},
    {BannerLine::Rule, 122, ""},
    {BannerLine::Box, 122, "[satellite information]"},
    {BannerLine::Box, 122,
     "tag     sat_name        lnb_low   lnb_high  lnb_type  angle     east_west DiSEqC    22KHz   0/12V   14/18V"},
    {BannerLine::Box, 122,
     "(s)     \"ccccccccc\"     xxxxx     xxxxx     u/n       xxx.x     e/w       n/a/b/c/d n/0/22  n/0/12  n/14/18"},
    {BannerLine::Box, 122,
     "s       \"ASTRA DEF\"     9750      10600     universal 19.2      east      a         n       n       n"},
    {BannerLine::Box, 122, ""},
    {BannerLine::Box, 122, "[transponder information]"},
    {BannerLine::Box, 122, "tag     frequency       symbol    polar     22K       14/18V    0/12V     FEC"},
    {BannerLine::Box, 122, "(t)     xxxxx           xxxxx     h/v       0/22      14/18     0/12      x/x"},
    {BannerLine::Box, 122, "t       12663           22000     hor       0         14        0         3/4"},
    {BannerLine::Rule, 122, ""},
};

const BannerRow kProgramBannerPlain[] = {
    {BannerLine::Empty, 0, ""},
    {BannerLine::Rule, 122, ""},
    {BannerLine::Box, 122, "[program information]"},
    {BannerLine::Box, 122,
     "tag     prog_name       sat_index tp_index  serviceID video_pid audio_pid pcr_pid   txt_pid   scramble  "
     "favorite  lock"},
    {BannerLine::Box, 122,
     "(v/r)   \"ccccccccccccc\" xx        xxx       xxxxx     xxxx      xxxx      xxxx      xxxx      0/1       "
     "0/1       0/1"},
    {BannerLine::Box, 122,
     "v       \"ZDF On-line\"   1         2         2048      4096      4097      4096      4000      0         "
     "1         0"},
    {BannerLine::Rule, 122, ""},
};

// ---- output ----------------------------------------------------------------

// Writes text with every line feed as CR LF, as a DOS text file has it.
class DosText {
public:
    // Keeps a reference, so the stream must outlive this object. It must also leave line ends
    // alone: a text-mode stream on Windows would turn CR LF into CR CR LF.
    explicit DosText(std::ostream& out) : out_(out) {}

    void Write(const std::string& text) { Write(text.data(), text.size()); }

    void Write(const char* text, size_t size) {
        const char* end = text + size;
        for (const void* lineEnd; (lineEnd = std::memchr(text, '\n', size_t(end - text))) != nullptr;) {
            const char* at = static_cast<const char*>(lineEnd);
            out_.write(text, at - text);
            out_.write("\r\n", 2);
            text = at + 1;
        }
        out_.write(text, end - text);
    }

    // A row fits the line buffer; a longer text is formatted again at its full length.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        const int size = std::vsnprintf(line, sizeof line, format, args);
        if (size > 0 && static_cast<size_t>(size) < sizeof line)
            Write(line, static_cast<size_t>(size));
        else if (size > 0)
            Write(Format(format, again));
        va_end(again);
        va_end(args);
    }

    template <size_t N>
    void Banner(const BannerRow (&rows)[N]) {
        for (const BannerRow& row : rows) {
            switch (row.kind) {
                case BannerLine::Rule: Write(std::string(row.width, '#')); break;
                case BannerLine::Box: Write(BoxLine(row.text, row.width)); break;
                case BannerLine::Empty: break;
            }
            Write("\n");
        }
    }

    static std::string Format(const char* format, va_list args) {
        va_list copy;
        va_copy(copy, args);
        int size = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (size <= 0) return {};
        std::string text(static_cast<size_t>(size) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(size));
        return text;
    }

private:
    // "# " + text, blanks up to width - 1, then "#".
    static std::string BoxLine(const std::string& text, size_t width) {
        std::string line = "# " + text;
        if (line.size() < width - 1) line.append(width - 1 - line.size(), ' ');
        return line + "#";
    }

    std::ostream& out_;
};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// ---- block reading -----------------------------------------------------------

// Little-endian reads from a block whose every access is checked by the table limits.
class FactoryBlock {
public:
    // Neither copies nor owns the bytes; they must stay in place as long as this object and any
    // view from Text are in use.
    FactoryBlock(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    size_t Size() const { return size_; }
    uint8_t U8(size_t at) const { return bytes_[at]; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }
    int32_t S32(size_t at) const {
        uint32_t v = uint32_t(bytes_[at]) | (uint32_t(bytes_[at + 1]) << 8) | (uint32_t(bytes_[at + 2]) << 16) |
                     (uint32_t(bytes_[at + 3]) << 24);
        return static_cast<int32_t>(v);
    }
    // The text in a field of `width` bytes, up to its zero byte or the field's end.
    std::string Text(size_t at, size_t width) const {
        const char* p = reinterpret_cast<const char*>(bytes_ + at);
        return std::string(p, strnlen(p, width));
    }

    // How many of `claimed` entries of `entrySize` bytes fit from `begin` up to both
    // `regionEnd` and the end of the block.
    size_t Rows(long long claimed, size_t begin, size_t regionEnd, size_t entrySize) const {
        // Must come before the cast below, where a negative count would become an enormous one.
        if (claimed <= 0) return 0;
        size_t end = std::min(regionEnd, size_);
        // A block that ends before the table gives no room rather than an underflow. Only whole
        // entries count: for programs in a block of 17468 bytes, 60 bytes / 30 leave 2 rows, even
        // if 5 are claimed.
        size_t room = end > begin ? (end - begin) / entrySize : 0;
        return std::min(static_cast<size_t>(claimed), room);
    }

private:
    const uint8_t* bytes_;
    size_t size_;
};

const char* TextOf(unsigned code, const char* const* texts, size_t count, std::string& scratch) {
    if (code < count) return texts[code];
    scratch = std::to_string(code);
    return scratch.c_str();
}

const char* const kLnbType[] = {"normal", "universal"};
// Three texts for a two-bit code, so it is looked up through Coded, which prints code 3 as a
// number. The same goes for kFec, with six texts for three bits.
const char* const kAntennaType[] = {"f", "d", "a"};
const char* const kDiseqcPort[] = {"a", "b", "c", "d"};
const char* const kFec[] = {"auto", "1/2", "2/3", "3/4", "5/6", "7/8"};

// An antenna switch field: its value text when its "used" bit is set, else "n".
const char* Switch(uint16_t flags, int usedBit, const char* off, const char* on, int valueBit) {
    // The value bit counts only when the used bit is set. With used bit 6 and value bit 7, flags
    // 0x40 give `off`, 0xC0 give `on` and 0x80 gives "n".
    if (!(flags & (1u << usedBit))) return "n";
    return (flags & (1u << valueBit)) ? on : off;
}

// Rows to write per table, already limited by FactoryBlock::Rows; the row writers loop up to these
// without further checks.
struct Tables {
    size_t antennas, satellites, transponders, programs;
};

void WriteAntennaRows(DosText& text, const FactoryBlock& block, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        size_t at = kAntennaTable + i * kAntennaEntry;
        uint16_t flags = block.U16(at + 4);
        std::string scratch, diseqc = "n";
        if (flags & 0x2) diseqc = kDiseqcPort[(flags >> 2) & 0x3];
        text.Printf("a %10d       %-10s %10d %10d     %-10s           %-10s %-10s %-10s %-10s\n",
                    static_cast<int>(i + 1), kLnbType[flags & 0x1], block.U16(at), block.U16(at + 2),
                    TextOf((block.U8(at + 8) >> 2) & 0x3, kAntennaType, 3, scratch), diseqc.c_str(),
                    Switch(flags, 6, "0", "22", 7), Switch(flags, 8, "0", "12", 9), Switch(flags, 10, "14", "18", 11));
    }
}

void WriteTransponderRow(DosText& text, const FactoryBlock& block, size_t at) {
    uint16_t flags = block.U16(at + 4);
    std::string scratch;
    text.Printf("      t   %-16d%-10d%-10s%-10s%-10s%-10s%s\n", block.U16(at), block.U16(at + 2),
                (flags & 0x1) ? "hor" : "ver", (flags & 0x2) ? "22" : "0", (flags & 0x4) ? "18" : "14",
                (flags & 0x8) ? "12" : "0", TextOf((flags >> 4) & 0x7, kFec, 6, scratch));
}

// The written transponders grouped by satellite, each group in table order, sorted once by
// counting: a program's tp_index is its transponder's position in its satellite's group.
// Held on the stack: the table has room for 1149 transponders at the most.
class TransponderIndex {
public:
    // `transponders` must be a count limited by Rows: it bounds both the reads from the block and
    // the writes to order_. With satellite bytes 1, 0, 1 the counts are 1 and 2, the groups start
    // at 0 and 1, and order_ becomes 1, 0, 2.
    TransponderIndex(const FactoryBlock& block, size_t transponders) {
        std::array<size_t, 256> counts{};
        for (size_t k = 0; k < transponders; ++k) ++counts[SatelliteOf(block, k)];
        for (size_t s = 0; s < 256; ++s) start_[s + 1] = start_[s] + counts[s];
        // Separate write positions, one per group, because start_ must keep the group limits for
        // later lookups.
        std::array<size_t, 256> next{};
        std::copy(start_.begin(), start_.end() - 1, next.begin());
        // Going through the table in order keeps each group ascending, which the binary search in
        // Within needs.
        for (size_t k = 0; k < transponders; ++k) order_[next[SatelliteOf(block, k)]++] = static_cast<uint16_t>(k);
    }

    // The table positions of satellite `s`'s transponders, in table order.
    const uint16_t* begin(unsigned s) const { return order_.data() + start_[s & 0xFF]; }
    const uint16_t* end(unsigned s) const { return order_.data() + start_[(s & 0xFF) + 1]; }

    // Position of transponder `t` among the written transponders of satellite `s`, from 1
    // (those up to and including `t`; all of them when `t` is past the table).
    int Within(size_t t, unsigned s) const {
        // Counts the group's entries not greater than `t`. In a group holding 0 and 2, t = 2 gives
        // 2 and t = 1 gives 1; the result is 0 when the group is empty or begins after `t`.
        return static_cast<int>(std::upper_bound(begin(s), end(s), t) - begin(s));
    }

private:
    static uint8_t SatelliteOf(const FactoryBlock& block, size_t k) {
        return block.U8(kTransponderTable + k * kTransponderEntry + 6);
    }

    // Left uninitialised; only the first start_[256] entries are filled, and the group limits
    // never reach beyond them.
    std::array<uint16_t, (kTransponderTableEnd - kTransponderTable) / kTransponderEntry> order_;
    // One more than the 256 satellite values, so the end of group 255 can be read as the start of
    // the next.
    std::array<size_t, 257> start_{};
};

void WriteSatelliteRows(DosText& text, const FactoryBlock& block, const Tables& tables,
                        const TransponderIndex& transponderIndex) {
    for (size_t i = 0; i < tables.satellites; ++i) {
        size_t at = kSatelliteTable + i * kSatelliteEntry;
        uint16_t angle = block.U16(at + 4);
        uint16_t flags = block.U16(at + 8);
        float degrees = static_cast<float>(angle & 0x7FFF) * 0.1f;
        text.Printf("  s       %-16s%-10d%-10d%-10s%-10.1f%-10s%-10s%-10d\n", Quoted(block.Text(at + 10, 10)).c_str(),
                    block.U16(at), block.U16(at + 2), kLnbType[flags & 0x1], static_cast<double>(degrees),
                    (angle & 0x8000) ? "west" : "east", (flags & 0x4) ? "y" : "n", static_cast<int>(flags >> 8) - 90);
        const auto satellite = static_cast<unsigned>(i);
        for (const uint16_t* t = transponderIndex.begin(satellite); t != transponderIndex.end(satellite); ++t)
            WriteTransponderRow(text, block, kTransponderTable + *t * kTransponderEntry);
    }
}

void WriteProgramRows(DosText& text, const FactoryBlock& block, const Tables& tables,
                      const TransponderIndex& transponderIndex) {
    for (size_t i = 0; i < tables.programs; ++i) {
        size_t at = kProgramTable + i * kProgramEntry;
        uint16_t tpWord = block.U16(at + 8);
        uint16_t flags = block.U16(at + 12);
        unsigned satellite = block.U8(at + 28);
        text.Printf("%-10s%-16s%-10d%-10d%-10d%-10d%-10d%-10d%-10d%-10d%-10d%-10d%d\n", (tpWord & 0x8000) ? "r" : "v",
                    Quoted(block.Text(at + 14, 14)).c_str(), block.U8(at + 29) + 1, static_cast<int>(satellite) + 1,
                    transponderIndex.Within(tpWord & 0x7FFF, satellite),
                    block.U16(at), block.U16(at + 2), block.U16(at + 4), block.U16(at + 6), block.U16(at + 10),
                    flags & 0x1, (flags >> 1) & 0x1, (flags >> 2) & 0x1);
    }
}

}  // namespace

bool IsFactoryDataBlock(const uint8_t* bytes, size_t count) {
    // The order matters: null and short input are turned away before memcmp reads 8 bytes.
    return bytes != nullptr && count >= sizeof kFactoryDataMagic &&
           std::memcmp(bytes, kFactoryDataMagic, sizeof kFactoryDataMagic) == 0;
}

int WriteFactoryDataText(std::ostream& out, const uint8_t* bytes, size_t blockSize) {
    if (!IsFactoryDataBlock(bytes, blockSize)) return 1;
    DosText text(out);
    text.Banner(kFileBanner);
    if (blockSize < kHeaderSize) return 0;

    FactoryBlock block(bytes, blockSize);
    const bool dmtp = block.U8(10) == kVariantDmtp;
    const int32_t antennaConfig = block.S32(24);
    Tables tables{};
    if (dmtp) {
        tables.antennas = block.Rows(block.U8(11), kAntennaTable, kAntennaTableEnd, kAntennaEntry);
        tables.satellites = block.Rows(block.S32(12), kSatelliteTable, kSatelliteTableEnd, kSatelliteEntry);
        tables.transponders = block.Rows(block.S32(16), kTransponderTable, kTransponderTableEnd, kTransponderEntry);
        tables.programs = block.Rows(block.S32(20), kProgramTable, blockSize, kProgramEntry);
    }

    if (dmtp) {
        text.Write("DMTP\n\n");
        text.Banner(kAntennaTableBanner);
        WriteAntennaRows(text, block, tables.antennas);
    }
    if (antennaConfig != -1) {
        text.Banner(kAntennaInfoBanner);
        text.Printf("a         %d\n\n", antennaConfig);
    }
    if (dmtp)
        text.Banner(kSatelliteBannerDmtp);
    else
        text.Banner(kSatelliteBannerPlain);
    const TransponderIndex transponderIndex(block, tables.transponders);
    WriteSatelliteRows(text, block, tables, transponderIndex);
    if (dmtp)
        text.Banner(kProgramBannerDmtp);
    else
        text.Banner(kProgramBannerPlain);
    WriteProgramRows(text, block, tables, transponderIndex);
    return 0;
}

// An empty vector fails the magic check and returns 1, whether or not its data pointer is null.
int WriteFactoryDataText(std::ostream& out, const std::vector<uint8_t>& block) {
    return WriteFactoryDataText(out, block.data(), block.size());
}

}  // namespace VelmarToolSet
