/*
 * Turns a binary factory data block into a text listing of antennas, satellites with their
 * transponders, and programs. The block is first checked for its magic bytes and header size, then
 * the counts claimed in the header are cut down to what the tables can hold; the row writers rely
 * on these cut counts and check no offset themselves. Each row is put together in a fixed buffer
 * and handed to the text writer, which also draws the framed banners and sets the line ends. An
 * index of transponders by satellite is built once, before the satellite and program rows that
 * both use it.
 */
#include "export/factory_data_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

namespace VelmarToolSet {

namespace {

// Block layout.
constexpr size_t kHeaderSize = 32;
// Each table is given by its first byte, the byte after its last and its entry size. The satellite
// table holds (2592 - 32) / 20 = 128 entries at the most.
constexpr size_t kSatelliteTable = 32, kSatelliteTableEnd = 2592, kSatelliteEntry = 20;
constexpr size_t kTransponderTable = 2592, kTransponderTableEnd = 16384, kTransponderEntry = 12;
// Room for 76 entries: 768 / 10, the last 8 bytes being too few for another.
constexpr size_t kAntennaTable = 16384, kAntennaTableEnd = 17152, kAntennaEntry = 10;
// No end is given, as this table runs to the end of the block.
constexpr size_t kProgramTable = 17408, kProgramEntry = 30;
constexpr int kVariantDmtp = 2;

// ---- banners ---------------------------------------------------------------

enum class BannerLine { Rule, Box, Empty };
// `width` is the full length of the drawn line, frame included; `text` matters for Box rows only.
struct BannerRow {
    BannerLine kind;
    size_t width;
    const char* text;
};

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

// One row of columns, put together in place: a block holds over a thousand rows, so a row
// is neither built on the heap nor parsed from a format. A column is left-aligned and
// filled with blanks up to its width unless said otherwise; a longer text is never cut.
class Row {
public:
    // Stops at the end of the buffer: what does not fit in the 256 bytes is dropped, so no column
    // can write past it.
    Row& Text(std::string_view text) {
        const size_t n = std::min(text.size(), sizeof text_ - size_);
        std::memcpy(text_ + size_, text.data(), n);
        size_ += n;
        return *this;
    }
    Row& Left(std::string_view text, size_t width) {
        const size_t start = size_;
        Text(text);
        return FillFrom(start, width);
    }
    // The quotation marks count towards the width: a name of 5 characters in a column of 16 is
    // followed by 9 blanks.
    Row& Quoted(std::string_view text, size_t width) {
        const size_t start = size_;
        Text("\"").Text(text).Text("\"");
        return FillFrom(start, width);
    }
    // Width 0 adds no blanks, which suits the last column of a row.
    Row& Number(long long number, size_t width = 0) {
        const size_t start = size_;
        size_ = End(std::to_chars(text_ + size_, std::end(text_), number));
        return FillFrom(start, width);
    }
    Row& RightNumber(long long number, size_t width) {
        // 24 characters hold every 64-bit number, whose longest form is 20 with the sign. The
        // digits are made apart because the blanks before them depend on their count.
        char digits[24];
        const auto length = static_cast<size_t>(std::to_chars(digits, std::end(digits), number).ptr - digits);
        if (length < width) Blanks(width - length);
        return Text({digits, length});
    }
    // With `decimals` digits after the point, as printf's %f.
    Row& Fixed(double number, int decimals, size_t width) {
        const size_t start = size_;
        // to_chars ignores the locale, so the decimal point stays a point on every system.
        size_ = End(std::to_chars(text_ + size_, std::end(text_), number, std::chars_format::fixed, decimals));
        return FillFrom(start, width);
    }

    // A view into this row's own buffer: it must be used before the row goes away, and columns
    // added later are not in it.
    std::string_view Written() const { return {text_, size_}; }

private:
    // Where a conversion ended; one that did not fit wrote nothing.
    size_t End(std::to_chars_result result) const {
        return result.ec == std::errc() ? static_cast<size_t>(result.ptr - text_) : size_;
    }
    // Blanks after the column that began at `start`, up to `width`.
    Row& FillFrom(size_t start, size_t width) {
        // A column that already fills its width gets no blank at all, so the next one follows
        // directly. The test also keeps the unsigned subtraction from wrapping.
        if (size_ - start < width) Blanks(width - (size_ - start));
        return *this;
    }
    void Blanks(size_t count) {
        const size_t n = std::min(count, sizeof text_ - size_);
        std::memset(text_ + size_, ' ', n);
        size_ += n;
    }

    // Left without a starting value on purpose of use: only the first size_ bytes are ever read.
    char text_[256];  // the longest row is under 140 characters
    size_t size_ = 0;
};

// Writes text with every line feed as CR LF, as a DOS text file has it. Nothing is built
// on the heap: this runs for every row.
class DosText {
public:
    // Keeps a reference, so the stream must outlive this object. It should be a binary stream: a
    // text-mode one on Windows would turn the written CR LF into CR CR LF.
    explicit DosText(std::ostream& out) : out_(out) {}

    void Write(std::string_view text) {
        // Each pass writes the part before a line feed and drops it together with the feed. What
        // follows the last feed is written without a line end, so "DMTP\n\n" gives two line ends
        // and "a" gives none.
        for (size_t lineEnd; (lineEnd = text.find('\n')) != std::string_view::npos;) {
            Put(text.substr(0, lineEnd));
            EndLine();
            text.remove_prefix(lineEnd + 1);
        }
        Put(text);
    }

    // A name may hold a line feed too.
    void Line(const Row& row) {
        Write(row.Written());
        EndLine();
    }

    // Taking the array by reference gets the row count from its type, so a banner can gain or lose
    // rows without a count to keep in step.
    template <size_t N>
    void Banner(const BannerRow (&rows)[N]) {
        for (const BannerRow& row : rows) {
            switch (row.kind) {
                case BannerLine::Rule: Repeat('#', row.width); break;
                case BannerLine::Box: BoxLine(row.text, row.width); break;
                case BannerLine::Empty: break;
            }
            EndLine();
        }
    }

private:
    void Put(std::string_view text) { out_.write(text.data(), static_cast<std::streamsize>(text.size())); }
    void EndLine() { Put("\r\n"); }

    // `count` times the character `c`.
    void Repeat(char c, size_t count) {
        // Writes in pieces of up to 64 characters instead of building a string: a rule of 122 goes
        // out as 64 and then 58.
        char run[64];
        std::memset(run, c, sizeof run);
        for (size_t n; count > 0; count -= n) {
            n = std::min(count, sizeof run);
            Put({run, n});
        }
    }

    // "# " + text, blanks up to width - 1, then "#".
    void BoxLine(std::string_view text, size_t width) {
        Put("# ");
        Put(text);
        // For "DOS text file." (14 characters) in a width of 122: 2 + 14 = 16 are written, 121 -
        // 16 = 105 blanks follow, and the closing "#" is the 122nd. A text too long for the frame
        // is written whole and the line grows. `width` must be at least 1, or width - 1 wraps.
        if (2 + text.size() < width - 1) Repeat(' ', width - 1 - (2 + text.size()));
        Put("#");
    }

    std::ostream& out_;
};

// ---- block reading -----------------------------------------------------------

// Little-endian reads from a block whose every access is checked by the table limits.
class FactoryBlock {
public:
    // Only points at the caller's bytes, which must stay alive as long as this object and the text
    // views taken from it. The single reads below do no check of their own: header reads need the
    // size test in WriteFactoryDataText, table reads need an index below the count from Rows.
    FactoryBlock(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    size_t Size() const { return size_; }
    uint8_t U8(size_t at) const { return bytes_[at]; }
    // The low byte comes first: the bytes 0x16 0x26 give 0x2616, which is 9750.
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }
    int32_t S32(size_t at) const {
        // Each byte is widened to unsigned before its shift, since a high byte of 0x80 or more
        // shifted by 24 would not fit a signed int. Four bytes of 0xFF give -1.
        uint32_t v = uint32_t(bytes_[at]) | (uint32_t(bytes_[at + 1]) << 8) | (uint32_t(bytes_[at + 2]) << 16) |
                     (uint32_t(bytes_[at + 3]) << 24);
        return static_cast<int32_t>(v);
    }
    // The text in a field of `width` bytes, up to its zero byte or the field's end.
    std::string_view Text(size_t at, size_t width) const {
        const char* text = reinterpret_cast<const char*>(bytes_ + at);
        // A name that fills its field has no zero byte, so the length is bounded by the field and
        // not left to strlen.
        return {text, strnlen(text, width)};
    }

    // How many of `claimed` entries of `entrySize` bytes fit from `begin` up to both
    // `regionEnd` and the end of the block.
    size_t Rows(long long claimed, size_t begin, size_t regionEnd, size_t entrySize) const {
        // Has to come before the cast below, which would turn a negative count into a huge one.
        if (claimed <= 0) return 0;
        size_t end = std::min(regionEnd, size_);
        // An entry that is cut off at the end is not counted, and a block that ends before the
        // table gives 0. With 3000 bytes, the transponder table has room for (3000 - 2592) / 12 =
        // 34 entries, even if 100 are claimed.
        size_t room = end > begin ? (end - begin) / entrySize : 0;
        return std::min(static_cast<size_t>(claimed), room);
    }

private:
    const uint8_t* bytes_;
    size_t size_;
};

const char* const kLnbType[] = {"normal", "universal"};
const char* const kAntennaType[] = {"f", "d", "a"};
const char* const kDiseqcPort[] = {"a", "b", "c", "d"};
const char* const kFec[] = {"auto", "1/2", "2/3", "3/4", "5/6", "7/8"};

// An antenna switch field: its value text when its "used" bit is set, else "n".
const char* Switch(uint16_t flags, int usedBit, const char* off, const char* on, int valueBit) {
    // With the bits 6 and 7: flags 0xC0 give `on`, 0x40 gives `off`, and 0x80 gives "n", as the
    // value bit means nothing without the used bit.
    if (!(flags & (1u << usedBit))) return "n";
    return (flags & (1u << valueBit)) ? on : off;
}

// The text of `code`, or its number when it has none.
template <size_t N>
Row& Coded(Row& row, unsigned code, const char* const (&texts)[N], size_t width) {
    // Needed where a bit field can hold more values than there are texts: an antenna type of 3 is
    // written as "3", an FEC code of 6 as "6".
    return code < N ? row.Left(texts[code], width) : row.Number(code, width);
}

// The numbers of rows to write, already limited by FactoryBlock::Rows, so the writers can loop up
// to them without further checks.
struct Tables {
    size_t antennas, satellites, transponders, programs;
};

void WriteAntennaRows(DosText& text, const FactoryBlock& block, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        size_t at = kAntennaTable + i * kAntennaEntry;
        // Bit 0 is the LNB type, bit 1 says whether DiSEqC is used and bits 2-3 which port. After
        // that come pairs of a used bit and a value bit: 6/7 for 22KHz, 8/9 for 0/12V, 10/11 for
        // 14/18V.
        uint16_t flags = block.U16(at + 4);
        Row row;
        row.Text("a ").RightNumber(static_cast<long long>(i + 1), 10).Text("       ");
        // The single blanks between columns are written separately, so two columns stay apart even
        // when one fills its width.
        row.Left(kLnbType[flags & 0x1], 10).Text(" ").RightNumber(block.U16(at), 10).Text(" ");
        row.RightNumber(block.U16(at + 2), 10).Text("     ");
        Coded(row, (block.U8(at + 8) >> 2) & 0x3, kAntennaType, 10).Text("           ");
        // Flags 0x0A have bit 1 set and 2 in bits 2-3, which gives port "c".
        row.Left((flags & 0x2) ? kDiseqcPort[(flags >> 2) & 0x3] : "n", 10).Text(" ");
        row.Left(Switch(flags, 6, "0", "22", 7), 10).Text(" ").Left(Switch(flags, 8, "0", "12", 9), 10).Text(" ");
        row.Left(Switch(flags, 10, "14", "18", 11), 10);
        text.Line(row);
    }
}

void WriteTransponderRow(DosText& text, const FactoryBlock& block, size_t at) {
    // Bits 0 to 3 each choose between two texts, bits 4-6 hold the FEC code. Flags 0x31 give
    // "hor", "0", "14", "0" and "3/4", as in the example line of the banner.
    uint16_t flags = block.U16(at + 4);
    Row row;
    row.Text("      t   ").Number(block.U16(at), 16).Number(block.U16(at + 2), 10);
    row.Left((flags & 0x1) ? "hor" : "ver", 10).Left((flags & 0x2) ? "22" : "0", 10);
    row.Left((flags & 0x4) ? "18" : "14", 10).Left((flags & 0x8) ? "12" : "0", 10);
    Coded(row, (flags >> 4) & 0x7, kFec, 0);
    text.Line(row);
}

// The written transponders grouped by satellite, each group in table order, sorted once by
// counting: a program's tp_index is its transponder's position in its satellite's group.
// Held on the stack: the table has room for 1149 transponders at the most.
class TransponderIndex {
public:
    // Counts the transponders of each satellite, sums the counts into group starts, then puts each
    // position into its group. Satellite bytes 1, 0, 1 give the starts 0, 1, 3 and the order 1, 0,
    // 2. `transponders` must come from Rows, which keeps it within order_.
    TransponderIndex(const FactoryBlock& block, size_t transponders) {
        std::array<size_t, 256> counts{};
        for (size_t k = 0; k < transponders; ++k) ++counts[SatelliteOf(block, k)];
        for (size_t s = 0; s < 256; ++s) start_[s + 1] = start_[s] + counts[s];
        std::array<size_t, 256> next{};
        std::copy(start_.begin(), start_.end() - 1, next.begin());
        // Going through the table in ascending order keeps each group ascending, which the binary
        // search in Within depends on. The positions stay below 1149 and so fit 16 bits.
        for (size_t k = 0; k < transponders; ++k) order_[next[SatelliteOf(block, k)]++] = static_cast<uint16_t>(k);
    }

    // The table positions of satellite `s`'s transponders, in table order.
    const uint16_t* begin(unsigned s) const { return order_.data() + start_[s & 0xFF]; }
    // The mask keeps `s` within the 256 possible satellite bytes; for 255 this reads start_[256],
    // the reason for the 257th element.
    const uint16_t* end(unsigned s) const { return order_.data() + start_[(s & 0xFF) + 1]; }

    // Position of transponder `t` among the written transponders of satellite `s`, from 1
    // (those up to and including `t`; all of them when `t` is past the table).
    int Within(size_t t, unsigned s) const {
        // If satellite 1 has the transponders 0 and 2, then `t` = 2 gives 2. `t` = 1, which
        // belongs to another satellite, gives 1, and an empty group gives 0.
        return static_cast<int>(std::upper_bound(begin(s), end(s), t) - begin(s));
    }

private:
    static uint8_t SatelliteOf(const FactoryBlock& block, size_t k) {
        return block.U8(kTransponderTable + k * kTransponderEntry + 6);
    }

    std::array<uint16_t, (kTransponderTableEnd - kTransponderTable) / kTransponderEntry> order_;
    // Must begin as zeros: the running sum in the constructor builds on start_[0] being 0.
    std::array<size_t, 257> start_{};
};

void WriteSatelliteRows(DosText& text, const FactoryBlock& block, const Tables& tables,
                        const TransponderIndex& transponderIndex) {
    for (size_t i = 0; i < tables.satellites; ++i) {
        size_t at = kSatelliteTable + i * kSatelliteEntry;
        uint16_t angle = block.U16(at + 4);
        uint16_t flags = block.U16(at + 8);
        // The low 15 bits are tenths of a degree and the top bit is the direction: 0x00C0 is 19.2
        // east, 0x80C0 is 19.2 west.
        float degrees = static_cast<float>(angle & 0x7FFF) * 0.1f;
        Row row;
        row.Text("  s       ").Quoted(block.Text(at + 10, 10), 16).Number(block.U16(at), 10);
        row.Number(block.U16(at + 2), 10).Left(kLnbType[flags & 0x1], 10).Fixed(static_cast<double>(degrees), 1, 10);
        row.Left((angle & 0x8000) ? "west" : "east", 10).Left((flags & 0x4) ? "y" : "n", 10);
        // The high byte is stored with 90 added, so 0 is written as -90, 90 as 0 and 100 as 10.
        row.Number(static_cast<int>(flags >> 8) - 90, 10);
        text.Line(row);
        const auto satellite = static_cast<unsigned>(i);
        // A satellite's transponders come right under its own row. There are at most 128 satellite
        // rows, so a transponder with a higher satellite byte is not listed.
        for (const uint16_t* t = transponderIndex.begin(satellite); t != transponderIndex.end(satellite); ++t)
            WriteTransponderRow(text, block, kTransponderTable + *t * kTransponderEntry);
    }
}

void WriteProgramRows(DosText& text, const FactoryBlock& block, const Tables& tables,
                      const TransponderIndex& transponderIndex) {
    for (size_t i = 0; i < tables.programs; ++i) {
        size_t at = kProgramTable + i * kProgramEntry;
        // The top bit chooses between "r" and "v"; the low 15 bits are the transponder's position
        // in the whole table, counted from 0.
        uint16_t tpWord = block.U16(at + 8);
        uint16_t flags = block.U16(at + 12);
        unsigned satellite = block.U8(at + 28);
        Row row;
        row.Left((tpWord & 0x8000) ? "r" : "v", 10).Quoted(block.Text(at + 14, 14), 16);
        // Antenna and satellite are stored from 0 but written from 1, like the antenna numbers in
        // their own table.
        row.Number(block.U8(at + 29) + 1, 10).Number(satellite + 1, 10);
        // The listing groups transponders by satellite, so the position in the whole table is
        // turned into the position within that satellite's group.
        row.Number(transponderIndex.Within(tpWord & 0x7FFF, satellite), 10);
        row.Number(block.U16(at), 10).Number(block.U16(at + 2), 10).Number(block.U16(at + 4), 10);
        // Offset 8 is left out between these two because it holds the transponder word already
        // used above.
        row.Number(block.U16(at + 6), 10).Number(block.U16(at + 10), 10);
        row.Number(flags & 0x1, 10).Number((flags >> 1) & 0x1, 10).Number((flags >> 2) & 0x1);
        text.Line(row);
    }
}

}  // namespace

bool IsFactoryDataBlock(const uint8_t* bytes, size_t count) {
    // The pointer and the length are tested first, so that memcmp never reads past a block shorter
    // than the magic bytes.
    return bytes != nullptr && count >= sizeof kFactoryDataMagic &&
           std::memcmp(bytes, kFactoryDataMagic, sizeof kFactoryDataMagic) == 0;
}

// Returns 1 with nothing written when the magic bytes are not there, otherwise 0. The sections go
// out in a fixed order, and the counts must be limited before the transponder index is built from
// them.
int WriteFactoryDataText(std::ostream& out, const uint8_t* bytes, size_t blockSize) {
    if (!IsFactoryDataBlock(bytes, blockSize)) return 1;
    DosText text(out);
    text.Banner(kFileBanner);
    // The header fields read below reach up to byte 27. A block with the right magic bytes but no
    // full header gets the file banner alone and still returns 0.
    if (blockSize < kHeaderSize) return 0;

    FactoryBlock block(bytes, blockSize);
    const bool dmtp = block.U8(10) == kVariantDmtp;
    const int32_t antennaConfig = block.S32(24);
    // All counts start at 0 and are filled in for the DMTP variant only. For another variant the
    // row writers run through without writing, so its satellite and program sections consist of
    // their banners.
    Tables tables{};
    if (dmtp) {
        // The antenna count is a single byte, while the other three are signed 32-bit numbers; a
        // negative one ends up as 0 rows.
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
    // This value does not depend on the variant; -1 leaves out the whole section, banner included.
    if (antennaConfig != -1) {
        text.Banner(kAntennaInfoBanner);
        text.Line(Row().Text("a         ").Number(antennaConfig));
        text.Write("\n");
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

int WriteFactoryDataText(std::ostream& out, const std::vector<uint8_t>& block) {
    // An empty vector may hand over a null pointer, which IsFactoryDataBlock refuses, so the
    // result is 1.
    return WriteFactoryDataText(out, block.data(), block.size());
}

}  // namespace VelmarToolSet
